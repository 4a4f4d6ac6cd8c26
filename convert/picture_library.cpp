// The picture library's entry (lanterna-pixbuf.so, picture_convert.h). The
// conversion calls the layer's file functions by their names; inside the
// library these are handed on to the program's own, which it gave the entry,
// so that a file is opened and replaced by the one owner of files.
#include <sys/stat.h>

#include <string>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_replace.h"
#include "convert/picture_convert.h"

namespace {

PictureLibraryNeeds needs;

const PictureLibrary kLibrary = {
    .version = kPictureLibraryVersion,
    .convert = PictureConvert,
    .snowWarning = PictureSnowWarning,
    .encodePng = PictureEncodePng,
};

}  // namespace

int PlatformOpenRead(const std::string& hostPath, struct stat* info) { return needs.openRead(hostPath, info); }

std::string PlatformReadProblem(int error) { return needs.readProblem(error); }

PlatformReplaceResult PlatformReplaceFile(const std::string& hostPath, const void* data, size_t size, int* error,
                                          unsigned how) {
    return needs.replaceFile(hostPath, data, size, error, how);
}

std::string PlatformReplaceText(const std::string& hostPath, PlatformReplaceResult result, int error) {
    return needs.replaceText(hostPath, result, error);
}

extern "C" __attribute__((visibility("default"))) const PictureLibrary* LanternaPixbufLibrary(
    const PictureLibraryNeeds* given) {
    if (!given || given->version != kPictureLibraryVersion || !given->openRead || !given->readProblem ||
        !given->replaceFile || !given->replaceText)
        return nullptr;
    needs = *given;
    return &kLibrary;
}
