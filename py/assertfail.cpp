// The assertion handler: programming errors in native code stop the system.
#include "py/misc.h"
#include "py/oxhal.h"
#include "py/oxprint.h"

void ox_assert_fail(const char *expr, const char *file, int line) {
    ox_printf(&ox_plat_print, "Assertion '%s' failed, at file %s:%d\n", expr, file, line);
    reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
}
