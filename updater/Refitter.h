// The updater's work, apart from its window: bring the newest release from
// the download area, prove it is the maker's and newer than what is
// installed, unpack it beside the installed version and switch to it; or go
// back to the version kept by the last update.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "fetch/HttpDownload.h"

struct UpdateSettings {
  std::string publicKey;     // the minisign public key line releases are signed with
  std::string startFolder;   // the base folder of the installation to update
  std::string downloadBase;  // ends with "/"
  std::string serverPath;    // the product's folder there, "" or ending with "/"
  DownloadLimits limits;
};

// percent 0..100 and what is being done, in words for the window.
using UpdateProgress = std::function<void(int percent, const std::string& status)>;

struct UpdateOutcome {
  enum Kind { kInstalled, kUpToDate, kCancelled, kFailed } kind = kFailed;
  std::string message;     // what to tell the player
  std::string gameFolder;  // where to start the game from afterwards ("" when nowhere)
};

// cancel, set from elsewhere (the window's Cancel, a signal), stops the
// update at its next step (a download at once) and leaves the installed
// version; from the switch on it is too late, and the outcome says so.
UpdateOutcome RunUpdate(const UpdateSettings& settings, const UpdateProgress& progress,
                        const std::atomic<bool>& cancel);

// show, and besides each new step said once (not every percent) when no
// screen reader runs: the window appears while the game is closed, and a
// player who cannot see it would otherwise hear nothing until the end. Each
// step is said whole after the one before; only a failure's message, which
// stops them, cuts them short.
// Call it from the worker: asking for a screen reader may take a moment.
UpdateProgress SpokenSteps(UpdateProgress show);
UpdateOutcome RunRollback(const std::string& startFolder);

// The folder of the launcher that started us: the folder of argv[0].
std::string StartFolderFromArgv0(const std::string& argv0);

// The value of "/SERVER_PATH=" among args (the first one that has it), with
// a trailing "/" when not empty.
std::string ServerPathFromArgs(const std::vector<std::string>& args);

// Starts the game in folder (its base folder, so also its current
// directory). Returns whether it was started.
bool StartGame(const std::string& folder);
