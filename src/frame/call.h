// Calling convention and export marker of the host boundary. Windows exports
// come from the module definition file; elsewhere from default visibility,
// which src/res/qorfox.map keeps to the driver's own names.
#pragma once

#ifdef _WIN32
#define QF_CALL __stdcall
#define QF_EXPORT
#else
#define QF_CALL
#define QF_EXPORT __attribute__((visibility("default")))
#endif
