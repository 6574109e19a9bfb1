// The bare VM's drive: a FAT image file (oxbow -X drive=IMG) mounted at "/"
// as the VM's file system, in place of the host's files.
#pragma once

// Opens and locks the image; false with a message on stderr when it
// cannot be used (missing, unreadable, locked by a running board).
bool oxbow_drive_open(const char *image_path);
// Mounts the opened image at "/" (after the VM has started): the VFS then
// serves open(), os, storage and import, and sys.path is the board's
// ['', '/', '/lib']. False with a message when the image holds no FAT
// volume.
bool oxbow_drive_mount();
// Closes the image (after the VM has ended).
void oxbow_drive_close();
