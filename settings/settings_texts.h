// The settings' own texts, Shift-JIS bytes exactly as the user sees them.
// The caption of their boxes is the saver's (saver/saver_texts.h).
#pragma once

// "このﾌｧｲﾙは特殊設定ﾌｧｲﾙです。一切の変更を行わずに、直ちにこのﾌｧｲﾙを閉じて下さい。":
// the first 80 bytes of the settings file, warning people off editing it
inline constexpr char kTextSettingsHeader[] =
    "\x82\xb1\x82\xcc\xcc\xa7\xb2\xd9\x82\xcd\x93\xc1\x8e\xea\x90\xdd\x92\xe8\xcc\xa7\xb2\xd9\x82\xc5\x82\xb7\x81"
    "B\x88\xea\x90\xd8\x82\xcc\x95\xcf\x8dX\x82\xf0\x8ds\x82\xed\x82\xb8\x82\xc9\x81"
    "A\x92\xbc\x82\xbf\x82\xc9\x82\xb1\x82\xcc\xcc\xa7\xb2\xd9\x82\xf0\x95\xc2\x82\xb6\x82\xc4\x89\xba\x82\xb3\x82"
    "\xa2\x81"
    "B";
static_assert(sizeof(kTextSettingsHeader) == 81, "the header text is 80 bytes");
// "System Error %d\n申し訳ありませんが、作者に連絡して下さい\n(上記の番号を忘れずにお知らせ下さい)":
// a settings file failure the user cannot mend, with its code
inline constexpr char kTextSystemError[] =
    "System Error %d\n\x90\x5c\x82\xb5\x96\xf3\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xaa\x81"
    "A\x8d\xec\x8e\xd2\x82\xc9\x98"
    "A\x97\x8d\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\n("
    "\x8f\xe3\x8bL\x82\xcc\x94\xd4\x8d\x86\x82\xf0\x96Y\x82\xea\x82\xb8\x82\xc9\x82\xa8\x92m\x82\xe7\x82\xb9\x89\xba"
    "\x82\xb3\x82\xa2)";

// The configuration dialog's texts.
// "ver %s": the version shown in control 1012
inline constexpr char kTextVersionFormat[] = "ver %s";
inline constexpr char kTextVersion[] = "1.6";
// "ﾋﾞｯﾄﾏｯﾌﾟﾌｧｲﾙ" / "*.BMP" / "全てのﾌｧｲﾙ" / "*.*": the picture chooser's filter pairs
inline constexpr char kTextPictureFilter[] =
    "\xcb\xde\xaf\xc4\xcf\xaf\xcc\xdf\xcc\xa7\xb2\xd9\0*.BMP\0\x91S\x82\xc4\x82\xcc\xcc\xa7\xb2\xd9\0*.*\0";
// "MIDIﾌｧｲﾙ" / "*.MID" / "全てのﾌｧｲﾙ" / "*.*": the music chooser's filter pairs
inline constexpr char kTextMidiFilter[] = "MIDI\xcc\xa7\xb2\xd9\0*.MID\0\x91S\x82\xc4\x82\xcc\xcc\xa7\xb2\xd9\0*.*\0";
// "Lanterna:背景画像ﾌｧｲﾙ選択": the picture chooser's title
inline constexpr char kTextPictureTitle[] = "Lanterna:\x94w\x8ci\x89\xe6\x91\x9c\xcc\xa7\xb2\xd9\x91I\x91\xf0";
// "Lanterna:MIDI選択": the music chooser's title
inline constexpr char kTextMidiTitle[] = "Lanterna:MIDI\x91I\x91\xf0";
inline constexpr char kTextPictureExtension[] = "BMP";
inline constexpr char kTextMidiExtension[] = "MID";
// A typed path longer than a settings field holds, refused on OK (one text
// for each edit; the dialog stays open)
inline constexpr char kTextMidiPathTooLong[] =
    "The path of the MIDI file is longer than 255 bytes, more than the settings can hold. "
    "Shorten it, or move the file to a folder with a shorter path.";
inline constexpr char kTextPicturePathTooLong[] =
    "The path of the picture is longer than 255 bytes, more than the settings can hold. "
    "Shorten it, or move the file to a folder with a shorter path.";
