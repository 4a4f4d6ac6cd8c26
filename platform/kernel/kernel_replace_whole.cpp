// A whole file replaced, or patched, in one step: the order of the steps is
// the same on both systems; each system's file calls do them.
#include <cerrno>

#include "platform/kernel/kernel_file.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/kernel/kernel_replace.h"

namespace {

// A folder that takes no temporary, around a target the process may write.
bool NoTemporaryAllowed(PlatformReplaceResult result, const PlatformReplacement& r, int error) {
    // On Windows `exists` is set only once the target has passed every check in
    // PlatformReplaceBegin, so a new file in such a folder still fails. Other errors, a full disk
    // for instance, never lead to the in-place write, which cannot be undone.
    return result == PlatformReplaceCreateFailed && r.exists && (error == EACCES || error == EPERM);
}

}  // namespace

// Begin calls this last, with `target` settled. The folder is taken from `target`, not `path`, so
// behind a link the temporary lies beside the real file.
PlatformReplaceResult KernelOpenTemporaryBeside(PlatformReplacement* r, int* error) {
    std::string name;
    r->folder = KernelSplitPath(r->target, &name);
    r->fd = PlatformTemporaryOpen(r->folder, name, &r->temporary);
    if (r->fd >= 0) return PlatformReplaced;
    *error = errno;
    r->temporary.clear();
    return PlatformReplaceCreateFailed;
}

PlatformReplaceResult PlatformReplaceFile(const std::string& hostPath, const void* data, size_t size, int* error,
                                          unsigned how) {
    int scratch = 0;
    if (!error) error = &scratch;
    PlatformReplacement r;
    PlatformReplaceResult result = PlatformReplaceBegin(hostPath, &r, error, how);
    if (NoTemporaryAllowed(result, r, *error)) return KernelWriteInPlace(r.target, data, size, error);
    if (result != PlatformReplaced) return result;
    // Only this step needs an Abandon here; Close and Place remove the temporary themselves when
    // they fail.
    if (!PlatformWriteAll(r.fd, data, size)) {
        *error = errno;
        PlatformReplaceAbandon(&r);
        return PlatformReplaceWriteFailed;
    }
    result = PlatformReplaceClose(&r, error);
    return result == PlatformReplaced ? PlatformReplacePlace(&r, error) : result;
}

PlatformReplaceResult PlatformPatchFile(const std::string& hostPath, int64_t offset, const void* data, size_t size,
                                        int* error) {
    int scratch = 0;
    if (!error) error = &scratch;
    // Begin takes a missing file for a new one to create, so its absence has to be caught before.
    PlatformReplaceResult result = KernelPatchTarget(hostPath, error);  // only an existing file is patched
    if (result != PlatformReplaced) return result;
    PlatformReplacement r;
    result = PlatformReplaceBegin(hostPath, &r, error);
    if (NoTemporaryAllowed(result, r, *error)) return KernelPatchInPlace(r.target, offset, data, size, error);
    if (result != PlatformReplaced) return result;
    // The copy is read from the target, which stays whole because the patch goes to the temporary.
    if (!KernelFillPatched(r.fd, r.target, offset, data, size)) {
        *error = errno;
        PlatformReplaceAbandon(&r);
        return PlatformReplaceWriteFailed;
    }
    result = PlatformReplaceClose(&r, error);
    return result == PlatformReplaced ? PlatformReplacePlace(&r, error) : result;
}
