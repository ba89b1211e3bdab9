#include "convert/Batch.h"

#include "convert/WorkerProcess.h"
#include "platform/base/AtomicOutput.h"
#include "platform/base/WorkPool.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <thread>

namespace qconv {

std::string TrimEntry(std::string_view entry) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!entry.empty() && blank(entry.front()))
    entry.remove_prefix(1);
  while (!entry.empty() && blank(entry.back()))
    entry.remove_suffix(1);
  return std::string(entry);
}

namespace {

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool wildcardMatch(std::string_view name, std::string_view pattern) {
  std::size_t n = 0, p = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

std::string lowerCopy(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

} // namespace

bool MatchesFileMask(std::string_view name, std::string_view mask) {
  if (const std::size_t slash = name.find_last_of('/'); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  while (!mask.empty()) {
    const std::size_t semi = mask.find(';');
    const std::string_view pattern = mask.substr(0, semi);
    if (!pattern.empty() && wildcardMatch(name, pattern))
      return true;
    if (semi == std::string_view::npos)
      break;
    mask.remove_prefix(semi + 1);
  }
  return false;
}

int AddFiles(std::vector<std::string>& list, const std::vector<std::string>& names, std::string_view mask) {
  std::vector<std::string> known;
  known.reserve(list.size());
  for (const std::string& e : list)
    known.push_back(lowerCopy(e));
  int added = 0;
  for (const std::string& raw : names) {
    std::string name = TrimEntry(raw);
    if (name.empty() || !MatchesFileMask(name, mask))
      continue;
    std::string key = lowerCopy(name);
    if (std::find(known.begin(), known.end(), key) != known.end())
      continue;
    known.push_back(std::move(key));
    list.push_back(std::move(name));
    ++added;
  }
  return added;
}

// A path by its folder (links resolved) and its own name (a link there is the name, not its target).
std::string TOutputClaims::key(const fs::path& p) {
  const fs::path given = p.parent_path();
  auto folder = folders_.find(given.native());
  if (folder == folders_.end()) {
    std::error_code ec;
    const fs::path abs = fs::absolute(given.empty() ? fs::path(".") : given, ec);
    fs::path resolved = fs::weakly_canonical(abs, ec);
    if (ec)
      resolved = abs;
    folder = folders_.emplace(given.native(), std::move(resolved)).first;
  }
  return (folder->second / p.filename()).lexically_normal().string();
}

void TOutputClaims::AddInputs(const std::vector<fs::path>& inputs) {
  std::lock_guard g(lock_);
  for (const fs::path& in : inputs)
    if (!in.empty())
      inputs_.emplace(key(in), in);
}

std::string TOutputClaims::Claim(const fs::path& input, const std::vector<fs::path>& outputs) {
  std::lock_guard g(lock_);
  std::vector<std::string> keys;
  keys.reserve(outputs.size());
  for (const fs::path& o : outputs)
    keys.push_back(key(o));
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    if (auto in = inputs_.find(keys[k]); in != inputs_.end())
      return input.string() + ": not converted: its output " + outputs[k].string() + " is the input " +
             in->second.string() + ", which is never written over";
    if (auto w = written_.find(keys[k]); w != written_.end() && w->second != input)
      return input.string() + ": not converted: its output " + outputs[k].string() +
             " is already the output of " + w->second.string() + " in this run";
  }
  for (std::size_t k = 0; k < outputs.size(); ++k)
    written_.emplace(std::move(keys[k]), input);
  return {};
}

namespace {

struct TJob {
  TFormatConverter* converter;
  TConversionContext ctx;
  bool claimFirst = false; // the format writes one file of a known name: claimed before converting
  bool refused = false;    // the entry being converted was refused its output names
};

// The state the jobs share; every field is guarded by `lock` except the atomics.
struct TShared {
  std::mutex lock;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> halt{false}; // an error ended the run
  std::vector<std::optional<TFileResult>> results;
  int counter = 0; // the number shown: the highest entry number dealt with
  int done = 0;
  bool stopped = false;
  std::optional<std::pair<std::size_t, std::string>> error; // entry index and message
  std::exception_ptr fault;
  TBatchFollower* follower = nullptr; // told of each entry once it is dealt with
};

bool StopRequested(const TBatchOptions& options) {
  return options.stop && options.stop->load();
}

enum class TNext { Convert, Skip, Stop };

// What a job does with entry i before converting it: a missing file is dealt with here, a stop
// ends the job, and the progress shows the file about to be converted.
TNext BeforeEntry(const std::vector<fs::path>& inputs, std::size_t i, TShared& sh,
                  const TBatchOptions& options) {
  const fs::path& input = inputs[i];
  std::error_code ec;
  const fs::file_status status = input.empty() ? fs::file_status() : fs::status(input, ec);
  if (!fs::exists(status) || fs::is_directory(status)) {
    std::lock_guard g(sh.lock);
    ++sh.done;
    if (sh.follower)
      sh.follower->EntryDone(i, nullptr);
    if (options.missingFails) {
      // A file in a folder that may not be searched is there, but cannot be reached: say so.
      const std::string why = ec ? ec.message() : "No such file or directory";
      sh.results[i] = TFileResult{input, {}, TOutcome::Failed, why};
      if (options.fileDone)
        options.fileDone(*sh.results[i], sh.done);
    }
    return TNext::Skip;
  }
  std::lock_guard g(sh.lock);
  if (StopRequested(options)) {
    sh.stopped = true;
    return TNext::Stop;
  }
  if (options.progress)
    options.progress(input, sh.counter);
  return TNext::Convert;
}

// Records the result of entry i; false when the job is to take no further entry.
bool AfterEntry(std::size_t i, TFileResult r, TShared& sh, const TBatchOptions& options) {
  const int number = static_cast<int>(i) + 1;
  std::lock_guard g(sh.lock);
  ++sh.done;
  const bool ends = r.outcome == TOutcome::Failed && options.stopOnError && !r.refused;
  sh.results[i] = std::move(r);
  if (sh.follower)
    sh.follower->EntryDone(i, &*sh.results[i]);
  if (ends) {
    if (!sh.error || sh.error->first > i)
      sh.error = {{i, sh.results[i]->message}};
    sh.halt.store(true);
    if (options.fileDone)
      options.fileDone(*sh.results[i], sh.done);
    return false;
  }
  sh.counter = std::max(sh.counter, number);
  if (options.progress)
    options.progress(sh.results[i]->input, sh.counter);
  if (options.fileDone)
    options.fileDone(*sh.results[i], sh.done);
  if (StopRequested(options)) {
    sh.stopped = true;
    return false;
  }
  return true;
}

TFileResult ConvertEntry(TJob& job, const fs::path& input, const fs::path& output) {
  TFileResult r;
  job.refused = false;
  try {
    if (job.claimFirst)
      ClaimOutputs(job.ctx, input, {output});
    r = job.converter->Convert(input, output, job.ctx);
  } catch (const std::exception& e) {
    r = {input, {}, TOutcome::Failed, e.what()};
  }
  r.input = input;
  r.refused = job.refused && r.outcome == TOutcome::Failed;
  return r;
}

void RunJob(TJob& job, const std::vector<fs::path>& inputs, TShared& sh, const TBatchOptions& options,
            const std::function<fs::path(const fs::path&)>& outputName) {
  while (!sh.halt.load()) {
    const std::size_t i = sh.next.fetch_add(1);
    if (i >= inputs.size())
      return;
    const TNext next = BeforeEntry(inputs, i, sh, options);
    if (next == TNext::Skip)
      continue;
    if (next == TNext::Stop)
      return;
    if (!AfterEntry(i, ConvertEntry(job, inputs[i], outputName(inputs[i])), sh, options))
      return;
  }
}

// --- jobs in worker processes -----------------------------------------------------------------

void PutU32(std::string& out, std::size_t v) {
  const auto n = static_cast<std::uint32_t>(v);
  out.append(reinterpret_cast<const char*>(&n), 4);
}

void PutText(std::string& out, std::string_view text) {
  PutU32(out, text.size());
  out.append(text);
}

class TReader {
public:
  explicit TReader(std::string_view data) : d_(data) {}
  std::uint32_t U32() {
    need(4);
    std::uint32_t n;
    std::memcpy(&n, d_.data(), 4);
    d_.remove_prefix(4);
    return n;
  }
  std::string Text() {
    const std::uint32_t n = U32();
    need(n);
    std::string t(d_.substr(0, n));
    d_.remove_prefix(n);
    return t;
  }

private:
  void need(std::size_t n) const {
    if (d_.size() < n)
      throw std::runtime_error("a job sent a damaged result");
  }
  std::string_view d_;
};

std::string EncodeResult(const TFileResult& r) {
  std::string out;
  PutU32(out, static_cast<std::size_t>(r.outcome));
  PutText(out, r.message);
  PutU32(out, r.outputs.size());
  for (const fs::path& o : r.outputs)
    PutText(out, o.native());
  return out;
}

TFileResult DecodeResult(const fs::path& input, std::string_view data) {
  TReader in(data);
  TFileResult r;
  r.input = input;
  const std::uint32_t outcome = in.U32();
  if (outcome > static_cast<std::uint32_t>(TOutcome::Failed))
    throw std::runtime_error("a job sent a damaged result");
  r.outcome = static_cast<TOutcome>(outcome);
  r.message = in.Text();
  for (std::uint32_t n = in.U32(); n > 0; --n)
    r.outputs.emplace_back(in.Text());
  return r;
}

std::string EncodePaths(const std::vector<fs::path>& paths) {
  std::string out;
  PutU32(out, paths.size());
  for (const fs::path& p : paths)
    PutText(out, p.native());
  return out;
}

std::vector<fs::path> DecodePaths(std::string_view data) {
  TReader in(data);
  std::vector<fs::path> paths;
  for (std::uint32_t n = in.U32(); n > 0; --n)
    paths.emplace_back(in.Text());
  return paths;
}

// Whether a message is waiting on the channel.
bool MessageWaiting(const TMessageChannel& ch) {
  pollfd p{ch.Fd(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// The child's side: prepares its converter, then converts the entries it is sent in the order
// sent. 'I' index: convert (the next one may come before this one is done); 'S' bound: the run
// stopped, skip the entry handed out last if it has not started and comes after bound; 'Q': end. It answers
// 'R' result or 'N' skipped, sends 'W' for each warning on the way and 'F' when its converter cannot be
// prepared.
int WorkerMain(TMessageChannel& ch, TJob& job, const std::vector<fs::path>& inputs,
               const std::function<fs::path(const fs::path&)>& outputName) {
  // A worker ended by a signal or a fault takes its unfinished files with it.
  qb::RemovePendingOutputsOnSignal();
  job.ctx.warn = [&ch](const std::string& m) { ch.Send('W', m); };
  // Messages that came while the job waited for another one.
  std::deque<std::pair<char, std::string>> held;
  // Names are claimed in the parent, which sees every job's: 'C' outputs, answered 'A' with the
  // refusal (empty: granted).
  job.ctx.claim = [&ch, &held](const fs::path&, const std::vector<fs::path>& outputs) {
    ch.Send('C', EncodePaths(outputs));
    for (;;) {
      char type = 0;
      std::string answer;
      if (!ch.Receive(type, answer))
        throw std::runtime_error("the run ended before the file's name was granted");
      if (type == 'A')
        return answer;
      held.emplace_back(type, std::move(answer));
    }
  };
  // The parent claims a single output before it hands the entry out.
  job.claimFirst = false;
  try {
    job.converter->Prepare(job.ctx);
  } catch (const std::exception& e) {
    ch.Send('F', e.what());
    return 1;
  }
  auto take = [&](char& type, std::string& payload) {
    if (held.empty())
      return ch.Receive(type, payload);
    type = held.front().first;
    payload = std::move(held.front().second);
    held.pop_front();
    return true;
  };
  char type = 0;
  std::string payload;
  while (take(type, payload)) {
    if (type == 'S')
      continue; // its entry had already started
    if (type != 'I')
      break;
    const std::size_t i = TReader(payload).U32();
    if (i >= inputs.size())
      return 1;
    // A stop that came after this entry was handed out skips it when it comes after every entry
    // being converted.
    while (MessageWaiting(ch)) {
      char t = 0;
      std::string p;
      if (!ch.Receive(t, p))
        break;
      held.emplace_back(t, std::move(p));
    }
    if (auto stop = std::find_if(held.begin(), held.end(), [](const auto& m) { return m.first == 'S'; });
        stop != held.end()) {
      const std::size_t bound = TReader(stop->second).U32();
      held.erase(stop);
      if (i > bound) {
        ch.Send('N');
        continue;
      }
    }
    ch.Send('R', EncodeResult(ConvertEntry(job, inputs[i], outputName(inputs[i]))));
  }
  return 0;
}

// A worker that died mid-file (killed, out of memory) may have left its files' temporaries beside
// the output: those of the output's name and of its numbered pages go. Files that took their names
// were complete.
void RemovePendingOutputsOf(const fs::path& output) {
  const fs::path dir = output.has_parent_path() ? output.parent_path() : fs::path(".");
  const std::string stem = output.stem().string(), ext = output.extension().string();
  const std::string file = output.filename().string();
  // A name so long that its temporaries carry only its start: its pages' carry the same start.
  const bool cut = qb::TemporaryStem(file).size() < file.size();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (cut && qb::IsPendingOutputName(name, file)) {
      std::error_code rec;
      fs::remove(it->path(), rec);
      continue;
    }
    // "." + stem + digits + ext + ".XXXXXX~", or the same without digits
    if (name.size() < stem.size() + ext.size() + 9 || name[0] != '.' ||
        name.compare(1, stem.size(), stem) != 0)
      continue;
    const std::string target = name.substr(1, name.size() - 1 - 8);
    const std::string middle = target.substr(stem.size(), target.size() - stem.size() - ext.size());
    if (!target.ends_with(ext) || middle.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (qb::IsPendingOutputName(name, target)) {
      std::error_code rec;
      fs::remove(it->path(), rec);
    }
  }
}

// Whether the conversion into `output` may still write `name`: the output itself, or, for the page
// formats, one of its numbered pages (stem + page + extension) or an SVG page's picture (stem + "_"
// + number + ...).
bool MayWrite(const fs::path& output, const fs::path& name) {
  if (name == output)
    return true;
  if (name.parent_path() != output.parent_path())
    return false;
  const std::string stem = output.stem().string(), ext = output.extension().string();
  const std::string file = name.filename().string();
  if (file.size() <= stem.size() || file.compare(0, stem.size(), stem) != 0)
    return false;
  const std::string_view rest = std::string_view(file).substr(stem.size());
  auto number = [](std::string_view d) {
    return !d.empty() && d[0] != '0' && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (rest.size() > ext.size() && rest.ends_with(ext) && number(rest.substr(0, rest.size() - ext.size())))
    return true;
  const std::size_t under = rest.find('_', 1);
  return rest.size() > 1 && rest[0] == '_' && under != std::string_view::npos &&
         number(rest.substr(1, under - 1));
}

// An entry handed out to a job.
struct TInFlight {
  std::size_t entry;
  fs::path output;      // its output name
  bool refused = false; // it was refused its output names
};

// Entries a job holds at most: the next one is there as soon as the job is done with one, without
// waiting for this process to answer.
constexpr std::size_t kEntriesPerJob = 2;

struct TWorkerSlot {
  std::unique_ptr<TWorkerProcess> process;
  std::deque<TInFlight> entries; // in the order handed out; the first is being converted
  bool skipSent = false;         // told to skip the last one (the run stopped)
};

void RunWorkers(std::vector<TJob>& jobs, const std::vector<fs::path>& inputs, TShared& sh,
                const TBatchOptions& options, const std::function<fs::path(const fs::path&)>& outputName,
                const TConversionContext& ctx, TOutputClaims& claims) {
  // Jobs told to end, waited for once the run is over: waiting for each as it ends would hold up
  // the answers to the others, and with them the formatting of the last files.
  std::vector<std::unique_ptr<TWorkerProcess>> retired;
  std::vector<TWorkerSlot> slots(jobs.size());
  auto start = [&](std::size_t k) {
    slots[k].process = TWorkerProcess::Start([&jobs, k, &inputs, &outputName](TMessageChannel& ch) {
      return WorkerMain(ch, jobs[k], inputs, outputName);
    });
    slots[k].skipSent = false;
  };
  // A claim waits while a job converting (or holding) an earlier entry may still write one of its
  // names, so that of two inputs wanting one name the earlier in the list gets it, whichever job is
  // faster. A job's entries are in list order, so the earliest entry of all is always free to go.
  struct TWaitingClaim {
    std::size_t slot;
    std::vector<fs::path> names;
  };
  std::vector<TWaitingClaim> waiting;
  auto blocked = [&](std::size_t entry, const std::vector<fs::path>& names) {
    for (const TWorkerSlot& other : slots)
      if (other.process)
        for (const TInFlight& e : other.entries)
          if (e.entry < entry)
            for (const fs::path& n : names)
              if (MayWrite(e.output, n))
                return true;
    return false;
  };
  auto claim = [&](std::size_t entry, const std::vector<fs::path>& names) {
    try {
      return claims.Claim(inputs[entry], names);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
  };
  auto answer = [&](TWorkerSlot& slot, const std::vector<fs::path>& names) {
    TInFlight& current = slot.entries.front();
    const std::string refused = claim(current.entry, names);
    current.refused = current.refused || !refused.empty();
    try {
      slot.process->Channel().Send('A', refused);
    } catch (const std::runtime_error&) {
    }
  };
  // After an entry has ended: the claims it held up, in list order.
  auto release = [&] {
    std::erase_if(waiting, [&](const TWaitingClaim& w) {
      return !slots[w.slot].process || slots[w.slot].entries.empty();
    });
    std::sort(waiting.begin(), waiting.end(), [&](const TWaitingClaim& a, const TWaitingClaim& b) {
      return slots[a.slot].entries.front().entry < slots[b.slot].entries.front().entry;
    });
    for (auto it = waiting.begin(); it != waiting.end();) {
      TWorkerSlot& slot = slots[it->slot];
      if (!blocked(slot.entries.front().entry, it->names)) {
        answer(slot, it->names);
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
  };
  // A job that is gone is noticed by the wait below, which fails its file.
  auto send = [&](std::size_t k, char type, std::string_view payload = {}) {
    try {
      slots[k].process->Channel().Send(type, payload);
    } catch (const std::runtime_error&) {
    }
  };
  auto handOut = [&](std::size_t k, TInFlight item) {
    std::string index;
    PutU32(index, item.entry);
    slots[k].entries.push_back(std::move(item));
    send(k, 'I', index);
  };
  bool dispatching = true;
  std::size_t lastDone = 0; // the highest entry whose result came
  // Once the run stops (or halts), the entries handed out but not started are taken back, except
  // those before an entry that is or was being converted (an error ends the run after the files
  // before it).
  auto stopDispatching = [&] {
    dispatching = false;
    std::size_t bound = lastDone;
    for (const TWorkerSlot& slot : slots)
      if (slot.process && !slot.entries.empty())
        bound = std::max(bound, slot.entries.front().entry);
    std::string payload;
    PutU32(payload, bound);
    for (std::size_t k = 0; k < slots.size(); ++k)
      if (slots[k].process && slots[k].entries.size() > 1 && !slots[k].skipSent) {
        slots[k].skipSent = true;
        send(k, 'S', payload);
      }
  };
  // Gives job k entries up to `most`, or ends it when it has none left. Near the end of the list a
  // job holds one entry at a time, so that no entry waits behind a long one while a job is idle.
  auto dispatch = [&](std::size_t k, std::size_t most = kEntriesPerJob) {
    TWorkerSlot& slot = slots[k];
    auto room = [&] {
      const std::size_t left = inputs.size() - std::min(inputs.size(), sh.next.load());
      return slot.entries.size() < (left > slots.size() ? most : 1);
    };
    while (dispatching && !sh.halt.load() && room()) {
      const std::size_t i = sh.next.fetch_add(1);
      if (i >= inputs.size())
        break;
      const TNext next = BeforeEntry(inputs, i, sh, options);
      if (next == TNext::Skip)
        continue;
      if (next == TNext::Stop) {
        stopDispatching();
        break;
      }
      fs::path output = outputName(inputs[i]);
      // One output of a known name is claimed here, in list order, so that the earlier of two
      // entries wanting it gets it; a refused entry is never sent.
      if (jobs[k].claimFirst) {
        if (std::string refused = claim(i, {output}); !refused.empty()) {
          TFileResult r{inputs[i], {}, TOutcome::Failed, std::move(refused)};
          r.refused = true;
          if (!AfterEntry(i, std::move(r), sh, options)) {
            stopDispatching();
            break;
          }
          continue;
        }
      }
      handOut(k, {i, std::move(output)});
    }
    if (slot.entries.empty()) {
      send(k, 'Q');
      retired.push_back(std::move(slot.process));
    }
  };
  // One entry each first, in list order; then the next one for each.
  for (std::size_t k = 0; k < slots.size(); ++k) {
    try {
      start(k);
    } catch (const std::runtime_error& e) {
      // Fewer jobs than asked for (a limit on processes or open files): the run goes on with those
      // that started.
      if (k == 0)
        throw;
      if (ctx.warn)
        ctx.warn(std::string(e.what()) + "; converting with " + std::to_string(k) + " jobs");
      break;
    }
    dispatch(k, 1);
  }
  for (std::size_t k = 0; k < slots.size(); ++k)
    if (slots[k].process)
      dispatch(k);
  for (;;) {
    if (options.abort && options.abort->load()) {
      for (TWorkerSlot& slot : slots)
        if (slot.process)
          slot.process->Terminate();
      slots.clear(); // waits for each
      std::lock_guard g(sh.lock);
      sh.stopped = true;
      return;
    }
    std::vector<pollfd> fds;
    std::vector<std::size_t> who;
    for (std::size_t k = 0; k < slots.size(); ++k)
      if (slots[k].process) {
        fds.push_back({slots[k].process->Channel().Fd(), POLLIN, 0});
        who.push_back(k);
      }
    if (fds.empty())
      return;
    // A bounded wait, so that an abort is seen while every job is busy.
    if (::poll(fds.data(), fds.size(), options.abort ? 200 : -1) < 0) {
      if (errno == EINTR)
        continue;
      throw std::runtime_error(std::string("waiting for the jobs: ") + std::strerror(errno));
    }
    for (std::size_t f = 0; f < fds.size(); ++f) {
      if (!fds[f].revents)
        continue;
      const std::size_t k = who[f];
      TWorkerSlot& slot = slots[k];
      if (!slot.process)
        continue; // ended while an earlier answer was dealt with
      char type = 0;
      std::string payload;
      if (!slot.process->Channel().Receive(type, payload)) {
        // The worker died: its file failed, and a new worker takes the next one and those it held.
        const std::string how = slot.process->Finish();
        slot.process.reset();
        std::erase_if(waiting, [&](const TWaitingClaim& w) { return w.slot == k; });
        if (!slot.entries.empty()) {
          const TInFlight failed = std::move(slot.entries.front());
          lastDone = std::max(lastDone, failed.entry);
          std::deque<TInFlight> held = std::move(slot.entries);
          held.pop_front();
          slot.entries.clear();
          RemovePendingOutputsOf(failed.output);
          TFileResult r{inputs[failed.entry],
                        {},
                        TOutcome::Failed,
                        "the conversion ended abnormally (" + (how.empty() ? std::string("no result") : how) +
                            ")"};
          if (AfterEntry(failed.entry, std::move(r), sh, options) && dispatching) {
            start(k);
            for (TInFlight& item : held)
              handOut(k, std::move(item));
            dispatch(k);
          } else {
            stopDispatching();
          }
        }
        release();
        continue;
      }
      if (type == 'W') {
        if (ctx.warn)
          ctx.warn(payload);
      } else if (type == 'C' && !slot.entries.empty()) {
        std::vector<fs::path> names = DecodePaths(payload);
        if (blocked(slot.entries.front().entry, names))
          waiting.push_back({k, std::move(names)});
        else
          answer(slot, names);
      } else if (type == 'F') {
        std::lock_guard g(sh.lock);
        if (!sh.fault)
          sh.fault = std::make_exception_ptr(std::runtime_error(payload));
        sh.halt.store(true);
        slot.process.reset();
        slot.entries.clear();
      } else if ((type == 'R' || type == 'N') && !slot.entries.empty()) {
        const TInFlight done = std::move(slot.entries.front());
        slot.entries.pop_front();
        lastDone = std::max(lastDone, done.entry);
        if (type == 'R') {
          TFileResult r = DecodeResult(inputs[done.entry], payload);
          r.refused = done.refused && r.outcome == TOutcome::Failed;
          if (!AfterEntry(done.entry, std::move(r), sh, options))
            stopDispatching();
        }
        dispatch(k);
        release();
      }
    }
  }
}

void RemoveWorkFiles(const std::vector<TJob>& jobs, const TConversionContext& ctx) {
  std::error_code ec;
  for (const TJob& j : jobs) {
    fs::remove(WorkFolder(j.ctx) / "print.rtf", ec);
    if (WorkFolder(j.ctx) != WorkFolder(ctx))
      fs::remove(WorkFolder(j.ctx), ec); // only when empty
  }
  fs::remove(WorkFolder(ctx) / "print.rtf", ec);
}

TBatchResult Run(TFormat format, const std::vector<std::string>& entries, std::vector<TJob>& jobs,
                 const TConversionContext& ctx, const TBatchOptions& options) {
  auto outputName = [&](const fs::path& input) {
    return options.outputName ? options.outputName(input) : OutputNameFor(input, format);
  };
  std::vector<fs::path> inputs;
  inputs.reserve(entries.size());
  for (const std::string& e : entries)
    inputs.emplace_back(options.trimEntries ? TrimEntry(e) : e);
  TOutputClaims own;
  TOutputClaims& claims = options.claims ? *options.claims : own;
  if (!options.claims)
    claims.AddInputs(inputs);
  const bool claimFirst = !FormatInfo(format).pageFiles;
  for (TJob& j : jobs) {
    j.claimFirst = claimFirst;
    j.ctx.claim = [&claims, &j](const fs::path& input, const std::vector<fs::path>& outputs) {
      std::string refusal = claims.Claim(input, outputs);
      j.refused = j.refused || !refusal.empty();
      return refusal;
    };
  }

  struct TCleanup {
    std::vector<TJob>& jobs;
    const TConversionContext& ctx;
    ~TCleanup() { RemoveWorkFiles(jobs, ctx); }
  } cleanup{jobs, ctx};

  // Workers prepare their own converters: a converter prepared here would make its engine in the
  // parent for nothing.
  if (!options.processes)
    for (TJob& j : jobs)
      j.converter->Prepare(j.ctx);

  // Made after the cleanup above, so that it has ended its work before the work folder goes.
  std::unique_ptr<TBatchFollower> follower = jobs.front().converter->FollowBatch(inputs, ctx);
  TShared sh;
  sh.results.resize(inputs.size());
  sh.follower = follower.get();
  auto body = [&](TJob& job) {
    try {
      RunJob(job, inputs, sh, options, outputName);
    } catch (...) {
      std::lock_guard g(sh.lock);
      if (!sh.fault)
        sh.fault = std::current_exception();
      sh.halt.store(true);
    }
  };
  if (options.processes) {
    RunWorkers(jobs, inputs, sh, options, outputName, ctx, claims);
  } else if (jobs.size() == 1) {
    body(jobs.front());
  } else {
    std::vector<std::jthread> threads;
    for (TJob& j : jobs)
      threads.emplace_back([&body, &j] { body(j); });
  }
  if (sh.fault)
    std::rethrow_exception(sh.fault);

  TBatchResult res;
  for (auto& r : sh.results)
    if (r)
      res.files.push_back(std::move(*r));
  res.count = sh.counter;
  res.stopped = sh.stopped;
  if (sh.error) {
    res.error = sh.error->second;
    return res;
  }
  if (options.abort && options.abort->load())
    return res;

  // The outputs this run wrote, in list order (after a stop too): never files it did not write.
  std::vector<fs::path> outputs;
  for (const TFileResult& r : res.files)
    if (r.outcome == TOutcome::Converted)
      outputs.insert(outputs.end(), r.outputs.begin(), r.outputs.end());
  if (!outputs.empty() && options.afterBatchStarts)
    options.afterBatchStarts(outputs.size());
  try {
    if (follower)
      res.notices = follower->Finish();
    else if (!outputs.empty())
      res.notices = jobs.front().converter->AfterBatch(outputs, ctx);
  } catch (const std::exception& e) {
    res.notices.push_back(e.what());
  }
  return res;
}

} // namespace

TBatchResult RunBatch(TFormat format, const std::vector<std::string>& entries, TFormatConverter& converter,
                      const TConversionContext& ctx, const TBatchOptions& options) {
  std::vector<TJob> jobs{{&converter, ctx}};
  return Run(format, entries, jobs, ctx, options);
}

TBatchResult RunParallelBatch(TFormat format, const std::vector<std::string>& entries, int jobs,
                              const TConverterFactory& factory, const TConversionContext& ctx,
                              const TBatchOptions& options) {
  // More jobs than files would only create engines nobody uses.
  const int n = std::max(1, std::min<int>(jobs, static_cast<int>(std::max<std::size_t>(entries.size(), 1))));
  std::vector<std::unique_ptr<TFormatConverter>> owned;
  std::vector<TJob> list;
  for (int k = 0; k < n; ++k) {
    owned.push_back(factory());
    TConversionContext jc = ctx;
    if (jc.pageThreads == 0)
      jc.pageThreads = qb::TWorkPool::ThreadsFor(n); // the cores shared, not multiplied
    if (n > 1)
      jc.workDir = WorkFolder(ctx) / ("job-" + std::to_string(k + 1));
    list.push_back({owned.back().get(), std::move(jc)});
  }
  return Run(format, entries, list, ctx, options);
}

} // namespace qconv
