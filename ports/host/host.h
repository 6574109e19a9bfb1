// The host port: what the port interface (py/oxhal.h) asks of a port, for
// programs that run the VM on a host system without a board (the bare VM
// oxbow and the tool oxb-cross). The console is the host's standard input
// and output; the outer heap is a pool over host memory once a program sets
// one up (host_heap_init; without it the outer heap is empty); there is no
// stack guard and no background work; a reset into safe mode ends the
// process.
#pragma once

#include <cstddef>
#include <cstdint>

// Exit status of the process when the VM asks for a reset into safe mode:
// HOST_SAFE_MODE_EXIT_BASE + reason.
#define HOST_SAFE_MODE_EXIT_BASE (64)

// Writes all of str to the file descriptor (retrying after signals); stops
// quietly when the descriptor refuses.
void host_write(int fd, const char *str, size_t len);

// Sets up the outer heap: a pool of up to bytes, from which the program takes
// its first heap area and into which the collected heap grows, as on the
// board. False when the host refuses the memory.
[[nodiscard]] bool host_heap_init(size_t bytes);

// Sets up the outer heap: a pool of up to bytes, from which the program takes
// its first heap area and into which the collected heap grows, as on the
// board. False when the port has none to give (the program then gives
// gc_init memory of its own, and the heap does not grow).
[[nodiscard]] bool host_heap_init(size_t bytes);

// The outer heap over [mem, mem + bytes) (ports/host/port_memory.cpp, for
// the ports that share those memory services); false when the range cannot
// hold a pool.
[[nodiscard]] bool port_memory_set_outer_heap(void *mem, size_t bytes);

// ---- The bare VM's drive (oxbow -X drive=IMG) ------------------------------------

// The volume filesystem_ferndrive answers (null for none); set by the
// program that mounts the drive (ports/host/port_drive.cpp).
struct fs_user_mount_t;
void host_set_drive(fs_user_mount_t *vfs);

// The drive's image file, in 512-byte blocks (ports/host/drive_image.cpp;
// a port whose machine has no files refuses to open one). open takes an
// exclusive lock on it, the one a running board takes on its drive.img;
// false with a message on stderr when the image cannot be used. Reads and
// writes are of whole blocks inside the image, written through at once;
// false when they fail or leave the image.
[[nodiscard]] bool host_drive_image_open(const char *path);
[[nodiscard]] uint32_t host_drive_image_blocks();
[[nodiscard]] bool host_drive_image_read(uint8_t *buf, uint32_t block, uint32_t count);
[[nodiscard]] bool host_drive_image_write(const uint8_t *buf, uint32_t block, uint32_t count);
[[nodiscard]] bool host_drive_image_sync();
void host_drive_image_close();
