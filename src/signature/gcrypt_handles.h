// Owners of libgcrypt objects, each released by its library function.
#pragma once

#include <memory>
#include <type_traits>

#include <gcrypt.h>

namespace tarnpro {

template <typename Handle, void (*Release)(Handle)>
struct GcryptReleaser {
  void operator()(Handle handle) const { Release(handle); }
};

template <typename Handle, void (*Release)(Handle)>
using GcryptOwned = std::unique_ptr<std::remove_pointer_t<Handle>, GcryptReleaser<Handle, Release>>;

using Sexp = GcryptOwned<gcry_sexp_t, gcry_sexp_release>;

}  // namespace tarnpro
