// The chip driver interface, result codes: what the driver calls return.
// 0 is success; every failure is negative.
#pragma once

#define E_NO_ERROR (0)
#define E_SUCCESS (0)
#define E_NULL_PTR (-1)
#define E_NO_DEVICE (-2)
#define E_BAD_PARAM (-3)
#define E_INVALID (-4)
#define E_UNINITIALIZED (-5)
#define E_BUSY (-6)
#define E_BAD_STATE (-7)
#define E_UNKNOWN (-8)
#define E_COMM_ERR (-9)
#define E_TIME_OUT (-10)
