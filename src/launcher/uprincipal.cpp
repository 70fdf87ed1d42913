#include "launcher/uprincipal.h"

namespace tarnpro {

DownloadContext Tfprincipal::download_context() {
  DownloadContext context;
  context.view = services_.view;
  context.http = services_.http;
  context.sleeper = services_.sleeper;
  context.settings = settings;
  context.default_title = default_download_title;
  context.refused_hosts_told = &refused_hosts_told;
  return context;
}

UpdateContext Tfprincipal::update_context() {
  UpdateContext context;
  context.view = services_.view;
  context.sleeper = services_.sleeper;
  context.pinger = services_.pinger;
  context.processes = services_.processes;
  context.starter = services_.starter;
  context.download = download_context();
  context.base_folder = base_folder;
  context.versions_folder = versions_folder;
  context.remote_update_folder = remote_update_folder;
  context.launcher_entry_name = launcher_entry_name;
  context.forced_update = forced_update;
  return context;
}

}  // namespace tarnpro
