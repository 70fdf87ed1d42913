// The background transfer: what a start in background mode leaves to a
// process of its own, so that the shop's programs start at once. It runs the
// update check as the foreground does and fetches the archive of each entry
// the verified release file offers into the stage, where a later start
// installs it without downloading.
#pragma once

#include "update/system_table.h"
#include "update/update_context.h"

namespace tarnpro {

// The check (manifest and release file within TEMPOVERIFICACAO, the rollout,
// halts and reverts as in the foreground), then each offered archive fetched
// into the stage through the usual download: its signature and its listing
// in the verified release file checked before it takes its name there, so
// the stage never holds a partial or unverified archive under an archive's
// name. A transfer cut short (a kill, a power cut, a line gone) leaves its
// part and the validators of its first answer in the stage, and the next
// background run asks only for the rest of the same file. Stages nothing without a verified release
// file (nothing else can vouch for the staged bytes at the later start), and prunes what is no
// longer offered. The context's services must show nothing: this run has no
// one to ask. Raises Error only for a file error of a transfer.
void BackgroundTransfer(SystemTable& table, const UpdateContext& context);

}  // namespace tarnpro
