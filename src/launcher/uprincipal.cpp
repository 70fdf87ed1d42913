/*
 * Packs the window's state into the contexts that downloads and updates work with. The download
 * context is built first, because the update context takes it as a part.
 */
#include "launcher/uprincipal.h"

namespace tarnpro {

// Not const, unlike update_context: it hands out a writable pointer to the window's set of refused
// hosts, which successive downloads can thus share.
DownloadContext Tfprincipal::download_context() {
  return DownloadContext{.services = services_,
                         .settings = settings,
                         .default_title = default_download_title,
                         .refused_hosts_told = &refused_hosts_told};
}

UpdateContext Tfprincipal::update_context(const DownloadContext& download) const {
  return UpdateContext{.services = services_,
                       .download = download,
                       .release = settings,
                       .probe_hosts = settings.probe_hosts,
                       .base_folder = base_folder,
                       .versions_folder = versions_folder,
                       .remote_update_folder = remote_update_folder,
                       .launcher_entry_name = launcher_entry_name,
                       .forced_update = forced_update};
}

}  // namespace tarnpro
