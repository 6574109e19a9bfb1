// What the run loop asks of the USB device: start it (after boot.py, with
// the classes boot.py chose), put its classes back to their defaults before
// boot.py, its part of each VM, one service pass. Until the board has its
// USB device these do nothing (usb_absent.cpp).
#pragma once

void usb_init();
void usb_set_defaults();
void usb_setup_with_vm();
void usb_background();
