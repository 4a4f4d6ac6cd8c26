// The GTK library's entry (host_gtk.h): the one name it shows the program.
// The host writes its state files by the layer's name for the one replace;
// inside the library that call is handed on to the program's own.
#include "platform/desktop/platform_files.h"
#include "platform/hosts/gtk/host_gtk_internal.h"

namespace {

GtkLibraryNeeds needs;

const GtkLibrary kLibrary = {
    .version = kGtkLibraryVersion,
    .dialog = &GtkDialogOps,
    .messageBox = GtkShowMessageBox,
};

}  // namespace

const GtkLibraryNeeds& GtkNeeds(void) { return needs; }

bool PlatformWriteWholeFile(const char* path, const std::string& text) { return needs.writeWholeFile(path, text); }

extern "C" __attribute__((visibility("default"))) const GtkLibrary* LanternaGtkLibrary(const GtkLibraryNeeds* given) {
    if (!given || given->version != kGtkLibraryVersion || !given->signalsAdd || !given->writeWholeFile)
        return nullptr;
    needs = *given;
    return &kLibrary;
}
