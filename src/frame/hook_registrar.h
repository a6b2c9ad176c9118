// How a higher layer hands its routines to a lower one that may not include
// its headers. The lower layer owns a hook table whose entries start as
// defaults (what the driver does when the higher layer is absent); the
// higher layer defines a registrar next to the routines it registers.
//
// A registrar runs while the driver's objects are initialised, before a host
// can call any method, in every image that links the object: the library,
// the test executables and the fuzz targets. Hook tables are constinit, so
// their defaults are in place before any registrar runs, whatever order the
// objects initialise in.
#pragma once

namespace qf {

struct HookRegistrar {
  explicit HookRegistrar(void (*install)()) { install(); }
};

}  // namespace qf
