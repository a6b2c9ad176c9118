// Calling convention and export marker of the host boundary. Windows exports
// come from the module definition file; elsewhere from default visibility.
#pragma once

#ifdef _WIN32
#define QF_CALL __stdcall
#define QF_EXPORT
#else
#define QF_CALL
#define QF_EXPORT __attribute__((visibility("default")))
#endif
