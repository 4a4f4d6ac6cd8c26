// The saver's own texts, Shift-JIS bytes exactly as the user sees them.
#pragma once

// "Lanterna:Error": caption of the saver's failure boxes
inline constexpr char kTextErrorCaption[] = "Lanterna:Error";
// "ﾒﾓﾘが確保出来ません": flakes or mask could not be allocated
inline constexpr char kTextNoMemory[] = "\xd2\xd3\xd8\x82\xaa\x8am\x95\xdb\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1";
// "ﾊﾟﾚｯﾄ展開領域の確保に失敗しました": picture colours could not be allocated
inline constexpr char kTextNoPaletteArea[] =
    "\xca\xdf\xda\xaf\xc4\x93W\x8aJ\x97\xcc\x88\xe6\x82\xcc\x8am\x95\xdb\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd";
// "%dFPS": frame-rate text
inline constexpr char kTextFrameRate[] = "%dFPS";
// "BMPﾌｧｲﾙがｵｰﾌﾟﾝ出来ません": picture cannot be opened
inline constexpr char kTextBmpOpenFailed[] =
    "BMP\xcc\xa7\xb2\xd9\x82\xaa\xb5\xb0\xcc\xdf\xdd\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1";
// "256色BMP以外には対応していません": picture is not 256 colours
inline constexpr char kTextBmpNot256[] =
    "256\x90"
    "FBMP\x88\xc8\x8aO\x82\xc9\x82\xcd\x91\xce\x89\x9e\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1";
// "画像ｻｲｽﾞ640x480以外には対応していません": picture is not 640 x 480
inline constexpr char kTextBmpNot640x480[] =
    "\x89\xe6\x91\x9c\xbb\xb2\xbd\xde"
    "640x480\x88\xc8\x8aO\x82\xc9\x82\xcd\x91\xce\x89\x9e\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1";
// "内部ﾃﾞｰﾀﾌｧｲﾙ[Lanterna.dar]がｵｰﾌﾟﾝ出来ません": data file cannot be opened
inline constexpr char kTextDarOpenFailed[] =
    "\x93\xe0\x95\x94\xc3\xde\xb0\xc0\xcc\xa7\xb2\xd9[Lanterna.dar]"
    "\x82\xaa\xb5\xb0\xcc\xdf\xdd\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1";
// "作業ﾒﾓﾘの確保に失敗しました": work memory could not be allocated
inline constexpr char kTextNoWorkMemory[] =
    "\x8d\xec\x8b\xc6\xd2\xd3\xd8\x82\xcc\x8am\x95\xdb\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
