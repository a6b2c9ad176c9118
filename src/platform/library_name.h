// File name of the driver library on this system.
#pragma once

namespace qf::platform {

#ifdef _WIN32
inline constexpr char kDriverLibraryName[] = "qorfox.dll";
#else
inline constexpr char kDriverLibraryName[] = "libqorfox.so";
#endif

}  // namespace qf::platform
