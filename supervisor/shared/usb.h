// What the run loop asks of the USB device: start it (after boot.py, with
// the classes boot.py chose), put its classes back to their defaults before
// boot.py, its part of each VM, one service pass. Until the board has its
// USB device these do nothing (usb_absent.cpp).
#pragma once

#include <cstdint>

void usb_init();
void usb_set_defaults();
void usb_setup_with_vm();
void usb_background();

// Whether usb_init has run (the device's identity is fixed from then on).
[[nodiscard]] bool usb_has_started();

// The USB identity that boot.py chose (supervisor.set_usb_identification):
// one outer-heap record, made at the first call; null for the defaults.
#define USB_IDENTIFICATION_NAME_MAX (126)
#define USB_DEFAULT_VID (0x0456)
#define USB_DEFAULT_PID (0x003D)
#define USB_DEFAULT_MANUFACTURER "Analog Devices, Inc."
#define USB_DEFAULT_PRODUCT "MAX32690 EvKit"
struct usb_identification_t {
    uint16_t vid;
    uint16_t pid;
    char manufacturer_name[USB_IDENTIFICATION_NAME_MAX + 1];
    char product_name[USB_IDENTIFICATION_NAME_MAX + 1];
};
extern usb_identification_t *custom_usb_identification;
