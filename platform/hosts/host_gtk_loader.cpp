// The program's side of the GTK host (hosts/gtk/host_gtk.h): the dialog host
// "gtk" and the message box, which load lanterna-gtk.so the first time they
// are needed and hand each call on to it. Where it cannot be loaded, that is
// said once, and the box and the dialog fail as they do when GTK cannot open
// the display: the box falls back to the next host's, the dialog is not shown.
#include <cstdio>
#include <string>

#include "platform/desktop/platform_files.h"
#include "platform/desktop/platform_libraries.h"
#include "platform/hosts/gtk/host_gtk.h"

namespace {

// Loaded by the first caller; `shownInstead` says what the user gets when
// the library is not to be had, once.
const GtkLibrary* Library(const char* shownInstead) {
    static bool tried = false;
    static const GtkLibrary* library = nullptr;
    if (tried) return library;
    tried = true;
    std::string why;
    auto entry = (GtkLibraryEntry)PlatformLibraryEntry(kGtkLibraryFile, kGtkLibraryEntry, &why);
    const GtkLibraryNeeds needs{kGtkLibraryVersion, PlatformSignalsAdd, PlatformWriteWholeFile};
    library = entry ? entry(&needs) : nullptr;
    if (entry && (!library || library->version != kGtkLibraryVersion)) {
        why = PlatformLibraryDirectory() + "/" + kGtkLibraryFile + " is of another build of lanterna";
        library = nullptr;
    }
    if (!library) fprintf(stderr, "lanterna: no GTK: %s; %s (reinstall lanterna)\n", why.c_str(), shownInstead);
    return library;
}

const HostDialogOps* Dialog() {
    const GtkLibrary* library = Library("the settings dialog cannot be shown");
    return library ? library->dialog : nullptr;
}

bool FontBaseUnits(const char* face, int points, int* baseX, int* baseY) {
    return Dialog() && Dialog()->fontBaseUnits(face, points, baseX, baseY);
}

bool Create(const char* caption, int width, int height, const char* face, int points) {
    return Dialog() && Dialog()->create(caption, width, height, face, points);
}

int AddControl(const HostDialogControl* control) { return Dialog() ? Dialog()->addControl(control) : -1; }

void UpdateControl(int index, const HostDialogControl* control) {
    if (Dialog()) Dialog()->updateControl(index, control);
}

void Show(void) {
    if (Dialog()) Dialog()->show();
}

bool Wait(HostDialogEvent* event, int waitMs) { return Dialog() && Dialog()->wait(event, waitMs); }

// Also after a dialog that could not be made.
void Destroy(void) {
    if (Dialog()) Dialog()->destroy();
}

int ChooseFile(const HostFileRequest* request, char* path, int size) {
    return Dialog() ? Dialog()->chooseFile(request, path, size) : -1;
}

}  // namespace

bool GtkMessageBox(const char* text, const char* caption, unsigned style, bool (*ended)(void), int* answer) {
    const GtkLibrary* library = Library("message boxes are shown without it");
    return library && library->messageBox(text, caption, style, ended, answer);
}

const HostDialogOps HostGtkDialog = {
    .name = "gtk",
    .caps = HostHasDisplay,
    .fontBaseUnits = FontBaseUnits,
    .create = Create,
    .addControl = AddControl,
    .updateControl = UpdateControl,
    .show = Show,
    .wait = Wait,
    .destroy = Destroy,
    .chooseFile = ChooseFile,
    .reset = nullptr,
};
