// The GTK host's languages: which one the environment chooses, and that the
// shipped catalogues turn every text the system shows into English, while
// under a Japanese locale the system's texts stand as they are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lumen/lumen_texts.h"
#include "platform/hosts/gtk/host_gtk_text.h"
#include "platform/kernel/kernel_text.h"
#include "saver/saver_texts.h"
#include "settings/settings_dialog.h"
#include "settings/settings_texts.h"

namespace {

// Sets exactly these locale variables (the others unset) and chooses again.
void Environment(const std::vector<std::pair<const char*, const char*>>& set) {
    // Variables inherited from the shell or set by an earlier call would otherwise decide the
    // language.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    for (const auto& [name, value] : set) setenv(name, value, 1);
    // Must come after the variables are set, as the language is chosen here. The setting lasts for
    // the whole process, so each test calls Environment before it asks for texts.
    GtkTextStart();
}

TEST(GtkText, TheLanguageIsTheUsersWhereThereIsACatalogueElseEnglish) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> environment;
        const char* language;
    };
    // LC_ALL goes before LC_MESSAGES, and that before LANG. LANGUAGE is a list tried in order: in
    // de:ja:en the first has no catalogue, so ja is taken. C.UTF-8 does not count as the C locale
    // here, so LANGUAGE still works with it.
    const Case cases[] = {
        {{}, "en"},
        {{{"LANG", "C"}}, "en"},
        {{{"LANG", "POSIX"}, {"LANGUAGE", "ja"}}, "en"},  // the C locale ignores LANGUAGE
        {{{"LANG", "C.UTF-8"}}, "en"},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "ja"}}, "ja"},
        {{{"LANG", "ja_JP.UTF-8"}}, "ja"},
        {{{"LANG", "ja_JP.eucJP"}}, "ja"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, "ja"},
        {{{"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, "en"},
        {{{"LANG", "de_DE.UTF-8"}}, "en"},  // no German catalogue
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de:ja:en"}}, "ja"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& [name, value] : c.environment) shown += std::string(name) + "=" + value + " ";
        Environment(c.environment);
        EXPECT_EQ(GtkTextLanguage(), c.language) << shown;
    }
}

// Gathers the texts in code page 932, as the system holds them; the caller converts them.
std::vector<std::string> SystemTexts() {
    std::vector<std::string> texts;
    const DialogTemplate* t = SettingsDialogTemplate();
    texts.push_back(t->caption);
    for (int i = 0; i < t->itemCount; i++) {
        // An item may have no text at all. OK and the row of x are left out because they have no
        // separate English form to check.
        std::string text = t->items[i].text ? t->items[i].text : "";
        if (!text.empty() && text != "OK" && text != "xxxxxxxxx") texts.push_back(text);
    }
    // A filter is a run of strings, each ended by a zero byte, with an empty one at the end. Parts
    // that start with * are file patterns, not words to translate.
    for (const char* filter : {kTextPictureFilter, kTextMidiFilter})
        for (const char* p = filter; *p; p += strlen(p) + 1)
            if (p[0] != '*') texts.push_back(p);
    for (const char* text :
         {kTextPictureTitle, kTextMidiTitle, kTextNoMemory, kTextNoPaletteArea, kTextBmpOpenFailed, kTextBmpNot256,
          kTextBmpNot640x480, kTextDarOpenFailed, kTextNoWorkMemory, LUMEN_TEXT_NO_RESOURCE,
          LUMEN_TEXT_TOO_MANY_PATTERNS, LUMEN_TEXT_NO_MEMORY, LUMEN_TEXT_OPEN_FAILED, LUMEN_TEXT_ROP_NOT_CREATED,
          LUMEN_TEXT_BAD_HANDLE, LUMEN_TEXT_UNKNOWN_DAR_VERSION})
        texts.push_back(text);
    return texts;
}

bool Ascii(const std::string& text) {
    // Reading the bytes as unsigned matters: as signed chars, those from 0x80 up would be negative
    // and pass the test.
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

TEST(GtkText, EveryTextTheSystemShowsHasItsEnglish) {
    Environment({{"LANG", "C.UTF-8"}});
    for (const std::string& cp932 : SystemTexts()) {
        std::string utf8 = TextCp932ToUtf8Shown(cp932), english = GtkText(utf8.c_str());
        // A text without a translation comes back unchanged, so being different shows that the
        // catalogue has it; the ASCII check finds Japanese left inside a translation.
        EXPECT_TRUE(english != utf8 && Ascii(english)) << utf8 << " -> " << english;
    }
}

// A box's text is translated line by line, an "OPERATION: MESSAGE" line by
// its message; lines with no translation (a number, a path) stay.
TEST(GtkText, BoxesAreTranslatedLineByLine) {
    std::string systemError = TextCp932ToUtf8Shown(kTextSystemError);
    // The two macros are string literals joined by the compiler, so the message and the request to
    // the author form one text.
    std::string lumen = "PatEntryDARFile: " + TextCp932ToUtf8Shown(LUMEN_TEXT_NO_MEMORY LUMEN_TEXT_TELL_AUTHOR);
    Environment({{"LANG", "en_US.UTF-8"}});
    // The %d must survive translation, because the number is filled in afterwards.
    EXPECT_EQ(GtkText(systemError.c_str()),
              "System Error %d\nSorry: please tell the author,\n(and do not forget the number above)");
    EXPECT_EQ(GtkText(lumen.c_str()),
              "PatEntryDARFile: Not enough memory\n(please tell the application's author exactly the above)");
    EXPECT_EQ(GtkText("/a/b.bmp\nnot a text of ours"), "/a/b.bmp\nnot a text of ours");
    // The language can be switched back within one process; the same texts must now pass through
    // unchanged.
    Environment({{"LANG", "ja_JP.UTF-8"}});
    EXPECT_EQ(GtkText(systemError.c_str()), systemError);
    EXPECT_EQ(GtkText(lumen.c_str()), lumen);
    // Here the source text is English, so the Japanese locale must translate it. The underscore
    // marks the shortcut letter and moves to the added (C).
    EXPECT_EQ(GtkText("_Cancel"), "ｷｬﾝｾﾙ(_C)");
}

}  // namespace
