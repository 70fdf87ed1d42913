// A publishing command's change of the update server folder, made visible in
// one step or not at all. Every command that changes the folder goes through
// one Publication:
//
//   1. It locks the folder for the whole command (one command at a time).
//   2. It completes a publication an earlier command decided but did not
//      finish placing (stopped by a kill, a power cut, a full disk), and
//      drops one it left undecided.
//   3. It checks what is published as a launcher would and refuses to build
//      on anything that does not verify (repair publishes the last good
//      publication again).
//   4. The command stages its new files; Commit writes the release file,
//      reads every text back as the launcher reads it, signs, checks the
//      staged publication as a launcher trusting the published release file
//      would, records the plan (from then on the publication is decided) and
//      makes it visible in an order a launcher never sees half of.
//
// The staging area is SERVER/.tarnpro-publish/ (same file system as the
// folder, so every file is put in place by one rename):
//
//   lock        the lock file
//   next/       the publication being staged or placed: new/N (the archives
//               and patches a command writes to stage them, each renamed
//               into steps/ when the steps are staged), steps/NNN (the bytes
//               of each step), plan.txt (written last: the decision; it
//               carries the signatures, which become step files only once
//               it is recorded, so nothing undecided is signed here), done
//               (the number of steps placed)
//   good/       the last publication placed whole, the same way; repair
//               publishes it again
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/release_file.h"
#include "publication_check.h"
#include "server_lock.h"
#include "signing.h"

namespace tarnpro::publish {

class SignatureCheckFolder;

inline constexpr const char* kStagingFolderName = ".tarnpro-publish";

// kBeingPlaced while the staging area holds a decided publication not yet
// placed whole (its command runs, or was stopped), else kAtRest.
Moment MomentOf(const std::string& server);

// What a publisher does about a folder launchers refuse: complete the
// publication being placed, else repair when a last good publication is
// kept in its staging area, else what is left.
std::string WayBack(const std::string& server);

// The release file of the last good publication kept in the server folder's
// staging area; nullopt when none is kept. Takes no lock: what a command
// reads while another one places may be the one before. Raises Error when
// the kept publication cannot be read.
std::optional<ReleaseFile> LastGoodRelease(const std::string& server);

class Publication {
 public:
  struct Setup {
    std::string server;
    // The command line, to tell a command run again after it was stopped.
    std::string command;
    // Builds on the last good publication kept in the staging area instead
    // of what the folder serves (repair).
    bool from_last_good = false;
  };

  // Steps 1 to 3 above. Raises Error when the folder is locked past a wait,
  // when the published release file does not verify (saying how to repair
  // it), or, before writing anything, when a folder this tool never
  // published to does not look like an update folder (unmeant_folder.h).
  Publication(const Setup& setup, std::ostream& out);
  // A publication that was not committed leaves nothing: what it staged
  // goes, and so does a staging area it created.
  ~Publication();
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;

  // True when the constructor completed a publication stopped part way that
  // this very command line had decided: it is done, nothing more to do.
  bool CompletedAgain() const { return completed_again_; }

  // The verified release file built on; nullopt when the folder has none.
  const std::optional<ReleaseFile>& published() const { return published_; }
  // The channel of the published release file (the default one when none).
  std::string Channel() const;
  // Raises Error unless the folder publishes the channel, or nothing yet:
  // one channel per folder.
  void RequireChannel(const std::string& channel) const;
  // The channel a new release file names: --channel's (option, "" when not
  // given) or else the folder's. Raises Error where RequireChannel does, and
  // when a folder without a release file gets none: its first release file
  // fixes which shops take the folder, and a default would make a staging
  // folder a production one.
  std::string ChannelToSign(const std::string& option) const;
  // The bytes of a path below the server folder as the publication built on
  // holds them; nullopt when it has no such file. For the small files (the
  // manifest, the release file, dependency files, signatures).
  std::optional<std::string> Current(const std::string& path) const;
  // The file of the server folder at a path the publication does not
  // change in place (an archive, a patch); nullopt when there is none.
  std::optional<std::string> CurrentFile(const std::string& path) const;
  // The bytes of a file the publication changes in place as the folder
  // served it when the command began; nullopt when it served none.
  std::optional<std::string> Served(const std::string& path) const;
  // Stages the new bytes of a path below the server folder.
  void Stage(const std::string& path, std::string bytes);
  // A new file name in the staging area (the server's own file system) for
  // a large file the command writes to stage it with StageFile. What a
  // command stopped before the decision wrote there is removed by the next
  // one with the rest of the undecided publication; no launcher is given it.
  std::string NewStagedFile();
  // Stages the file (written to a name from NewStagedFile, or a file the
  // folder serves at another path) as what a path that is not changed in
  // place (an archive, a patch) will hold; it is never read whole.
  // digest_hex: its BLAKE2b-512 in hex where the caller worked it out.
  void StageFile(const std::string& path, const std::string& file, std::string digest_hex = {});

  // Step 4 above: the release file's serial is the larger of the published
  // one + 1 and now. Returns the release file placed. Raises Error, leaving
  // the folder as it was, when anything does not check; once the plan is
  // recorded a failure to place leaves it for the next command to complete
  // (the message says so).
  ReleaseFile Commit(const SecretKey& key, std::int64_t now, const std::string& channel,
                     const std::function<void(ReleaseFile&)>& change);

 private:
  // What a path holds: bytes kept in memory (texts, signatures, dependency
  // files), or a local file (an archive or patch, staged or served), viewed
  // where it is kept and read only as a stream.
  struct Content {
    std::string_view bytes;  // when file is empty
    std::string file;
  };
  // The bytes each path will hold: a build's archive is held once on the
  // disk, however many of the steps below name it.
  using FinalView = std::map<std::string, Content>;

  struct Step {
    std::string path;  // below the server folder
    Content content;
    bool ends_transition = false;  // the release file listing old and new is in place
  };
  struct Staged {
    std::string bytes;
    std::string file;  // when not empty: the bytes are this file's
  };

  std::int64_t SizeOf(const Content& content) const;
  // BLAKE2b-512 in hex, each file read once per command.
  std::string DigestOf(const Content& content) const;
  bool Same(const std::optional<Content>& a, const Content& b) const;

  void Recover();
  void RollForward();
  void LoadBase();
  void RefuseUnverified(const std::string& reason) const;
  // repair: stages again each archive, patch and signature that the last
  // good publication (its staging folder good) placed and the folder no
  // longer serves as placed, and shows the kept ones to the check (view).
  void PutBackPlaced(const std::string& good, PublicationFiles& view);
  // final with the archive of each manifest line and each published patch
  // added from the folder: what the release file lists beside the files it
  // changes.
  FinalView WithArchivesAndPatches(FinalView final) const;
  // base_ with staged_ over it.
  FinalView FinalBytes() const;
  std::vector<Step> PlanSteps(const std::string& release_text, const std::string& release_signature,
                              bool transition, const std::string& transition_text,
                              const std::string& transition_signature) const;
  // What Commit signs: the release file and, while listed files change,
  // the one a launcher reads during the change.
  struct Signed {
    ReleaseFile release;
    std::string text;
    std::string signature;
    std::optional<ReleaseFile> transition;
    std::string transition_text;
    std::string transition_signature;
  };
  // The staged steps as the plan names them and as a launcher would see
  // them: placed whole, and while the transition stands.
  struct StagedPlan {
    std::string plan;
    PublicationFiles final_view;
    PublicationFiles transition_view;
  };
  Signed SignReleases(const SecretKey& key, std::int64_t now, const std::string& channel,
                      const std::function<void(ReleaseFile&)>& change) const;
  // Writes the steps to the staging area (signatures to their own folder).
  StagedPlan StageSteps(const std::vector<Step>& steps, bool transition,
                        const SignatureCheckFolder& signatures) const;
  // Raises Error when the staged publication would not verify.
  void CheckStaged(const StagedPlan& staged, bool transition,
                   const std::vector<std::string>& trusted) const;
  // Raises Error when a folder is in the way of a step's target.
  void RequireTargets(const std::vector<Step>& steps) const;
  // Decides the publication and places it.
  void RecordPlan(std::string plan);
  std::string Staging(const std::string& name) const;

  Setup setup_;
  std::ostream& out_;
  std::unique_ptr<ServerLock> lock_;
  bool created_staging_ = false;
  bool committed_ = false;
  bool completed_again_ = false;
  std::optional<ReleaseFile> published_;
  std::int64_t serial_floor_ = 0;              // the next serial is above it
  std::map<std::string, std::string> base_;    // in-place files built on
  std::map<std::string, std::string> served_;  // the same files as served
  std::map<std::string, Staged> staged_;
  std::size_t new_files_ = 0;                           // named by NewStagedFile
  mutable std::map<std::string, std::string> digests_;  // by local file
  std::set<std::string> put_back_;                      // replaced although not changed in place
};

}  // namespace tarnpro::publish
