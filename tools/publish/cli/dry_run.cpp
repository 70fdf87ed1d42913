/*
 * Keeps one flag for the whole program; a nested scope can switch it on, never off.
 */
#include "dry_run.h"

namespace tarnpro::publish {

namespace {
bool dry_run = false;
}  // namespace

bool DryRunning() { return dry_run; }

DryRunScope::DryRunScope(bool on) : before_(dry_run) { dry_run = dry_run || on; }

DryRunScope::~DryRunScope() { dry_run = before_; }

}  // namespace tarnpro::publish
