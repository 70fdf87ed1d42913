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
using Mpi = GcryptOwned<gcry_mpi_t, gcry_mpi_release>;
using Point = GcryptOwned<gcry_mpi_point_t, gcry_mpi_point_release>;
using Context = GcryptOwned<gcry_ctx_t, gcry_ctx_release>;

}  // namespace tarnpro
