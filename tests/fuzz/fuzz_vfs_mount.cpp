// Fuzz target: the input is a FAT image (a bare volume, or a partition
// table with the volume behind it), mounted as the root volume through the
// VFS and the FAT binding and walked, read and written from Python with
// os, open() and storage. Exceptions are fine; a crash, a sanitizer report
// or an access outside the image is a finding.
#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/vfs_exercise.h"
#include "tests/fuzz/vm_once.h"

namespace {

vfs_exercise::Drive drive;

void outside() { abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 512 || size > 4 * 1024 * 1024) {  // a drive has one sector at least
        return 0;
    }
    oxfuzz::vm_start_once();
    (void)vfs_exercise::run(&drive, data, size, outside);
    return 0;
}
