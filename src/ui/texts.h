// The program's own texts, every one the user reads in a window: the boxes'
// texts and captions, the launcher window's caption and lines, the download
// windows' titles and labels. The layers below say which is due; these
// say it. UTF-8, byte for byte as the suite has always shown them.
#pragma once

#include <string>

#include "download/download_view.h"

namespace tarnpro {

namespace msg {
// The message boxes.
inline constexpr const char* kMainExecutableMissing =
    "Arquivo executável do sistema não encontrado";
inline constexpr const char* kMainExecutableMissingCaption = "Problema encontrado";
inline constexpr const char* kCannotCheckUpdates = "Não foi possível verificar atualizações";
inline constexpr const char* kCannotCheckUpdatesCaption = "Erro";
inline constexpr const char* kUpdateAvailable = "Atualização disponível\rDeseja atualizar ?";
inline constexpr const char* kUpdateAvailableCaption = "Atualização do sistema";
inline constexpr const char* kInUsePrefix = "O Sistema ";
inline constexpr const char* kInUseSuffix = " esta em uso por algum usuário.";
inline constexpr const char* kInUseCaption = "Atenção";
inline constexpr const char* kDiskFull =
    "Não há espaço livre no disco para a atualização.\r"
    "O sistema será iniciado sem ela. Libere espaço no disco para atualizar.";
inline constexpr const char* kDiskFullCaption = "Atenção";

// The launcher window.
inline constexpr const char* kLauncherCaption = "Quova Soluções Tarn Pro";
inline constexpr const char* kLauncherStartingStatus = "Iniciando Sistema";
inline constexpr const char* kVersionLinePrefix = "Inicializador versão : ";
inline constexpr const char* kCheckingUpdatesStatus = "Verificando Atualizações";
inline constexpr const char* kStartingSystemStatus = "Iniciando sistema.....";
inline constexpr const char* kUnpackingTitle = "Descompactando atualizações.....";
inline constexpr const char* kUpdatingFileTitle = "Atualizando Arquivo ";
inline constexpr const char* kUpdatingLauncherTitle =
    "Atualizando executavel inicializador do sistema.....";

// A refused secure channel's box (its text comes with the refusal).
inline constexpr const char* kSecureChannelCaption = "Conexão recusada";

// The download windows.
inline constexpr const char* kUpdatesDownloadTitle = "Baixando atualizações.....";
inline constexpr const char* kUpdateCheckDownloadTitle = "Procurando por atualizações.....";
inline constexpr const char* kDependencyDownloadTitle = "Baixando Dependência";
inline constexpr const char* kDownloadingFilePrefix = "Baixando ";
}  // namespace msg

// The title band's text of a download window.
const char* DownloadTitleText(DownloadTitle title);

// "Baixando " + the file's name: the file label of a download window.
std::string DownloadingFileLabel(const std::string& file_name);

}  // namespace tarnpro
