#pragma once
// Output files that appear whole or not at all: each is written under a temporary name in its
// target's folder and renamed over the target once complete, so an interrupted or failed write
// leaves the target as it was (an earlier run's file stays byte for byte). A link at the target is
// replaced, never followed; a device or FIFO at the target is written directly.
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <ostream>
#include <string>

namespace qb {

// Where the content of an output is until it is complete.
enum class TTemporary {
  Beside, // a temporary file beside the target (its name is needed: another program writes it)
  // An unnamed file in the target's folder, written through Path() by this process only, that
  // takes the target's name in one step: a new file in a folder others write into at the same
  // time waits for the folder once, and a process that ends leaves nothing of it behind. Beside
  // where the file system has no unnamed files.
  Unnamed
};

class TAtomicOutput {
public:
  // Creates the empty temporary file; throws std::system_error naming the target.
  explicit TAtomicOutput(std::filesystem::path target, TTemporary temporary = TTemporary::Beside);
  // Removes the temporary file unless it was committed.
  ~TAtomicOutput();
  TAtomicOutput(const TAtomicOutput&) = delete;
  TAtomicOutput& operator=(const TAtomicOutput&) = delete;

  const std::filesystem::path& Target() const { return target_; }
  // Where the content goes until Commit.
  const std::filesystem::path& Path() const { return temp_; }
  // A binary stream on Path(); whoever writes closes it before Commit.
  std::unique_ptr<std::ostream> OpenStream() const;
  // Path() opened for writing by whoever writes it without OpenStream. The temporary file is new,
  // empty and this output's own, so it is not truncated: ext4 writes a truncated file out when it
  // is closed, and a work file deleted soon after then has its blocks discarded at once, for every
  // file of a batch. A device or pipe written directly is opened as usual.
  int OpenFlags() const;
  void Open(std::ofstream& stream) const;
  // Puts the file in place of the target. Throws std::system_error naming the target.
  void Commit();
  // Removes the temporary file now.
  void Discard();
  bool Committed() const { return committed_; }

  struct TNode; // its entry in the list of files not yet committed

private:
  std::string TemporaryName() const;      // the template of a temporary name beside the target
  void Register(const std::string& name); // puts the temporary file on the list
  std::filesystem::path target_, temp_;
  bool committed_ = false;
  bool direct_ = false; // the target itself is written (a device or pipe)
  int unnamed_ = -1;    // the unnamed file, until it is linked or discarded
  TNode* node_ = nullptr;
};

// Temporary files not yet committed or discarded are removed when the process is ended by SIGTERM,
// SIGHUP or SIGPIPE, or dies of a fault (SIGSEGV, SIGBUS, SIGFPE, SIGABRT); it then ends by that
// signal as before. For single-threaded processes such as a batch job's worker.
void RemovePendingOutputsOnSignal();

// While one lives, an ending signal (SIGTERM, SIGHUP, SIGPIPE) that the handler above would act on
// waits: the outputs of one document committed in its scope all take their names, never only the
// first pages. Then the signal ends the process as it would have.
class TCommitTogether {
public:
  TCommitTogether();
  ~TCommitTogether();
  TCommitTogether(const TCommitTogether&) = delete;
  TCommitTogether& operator=(const TCommitTogether&) = delete;
};

// The temporary names TAtomicOutput gives the outputs of a target: "." + its file name + ".", six
// characters and "~". True when name (a file name) is one of them.
bool IsPendingOutputName(const std::string& name, const std::string& targetFileName);
// The part of a target's file name its temporary names carry: all of it, or the start of a name so
// long that the temporary name would pass the file system's limit (NAME_MAX) while the target's
// does not.
std::string TemporaryStem(const std::string& targetFileName);

} // namespace qb
