#include "docengine/gtPageFiles.h"

#include "docengine/gtClasses.h"

#include <cerrno>
#include <cstring>

namespace qb {

namespace {
int threadsOf(int threads) {
  return threads > 0 ? threads : TWorkPool::ThreadsFor(1);
}
} // namespace

// Two pages per thread keep every worker busy while the next page is recorded.
TgtPageFiles::TgtPageFiles(int threads) : pool_(threadsOf(threads), 2 * threadsOf(threads)) {}

void TgtPageFiles::Write(std::unique_ptr<std::ostream> file, std::string name,
                         std::function<std::string()> bytes) {
  struct TPage {
    std::unique_ptr<std::ostream> file;
    std::string name;
    std::function<std::string()> bytes;
  };
  // Shared, as the pool's work must be copyable; only the worker touches it.
  auto page = std::make_shared<TPage>(TPage{std::move(file), std::move(name), std::move(bytes)});
  pool_.Submit([page] {
    const std::string data = page->bytes();
    page->bytes = nullptr; // the page's picture or metafile goes before the next is made
    errno = 0;
    page->file->write(data.data(), static_cast<std::streamsize>(data.size()));
    page->file->flush();
    // A page that could not be written completely counts as not created; the stream's last system
    // call tells why (a full disk).
    if (!*page->file)
      throw EFileCreateError(page->name, errno ? std::strerror(errno) : std::string());
    page->file.reset();
  });
}

} // namespace qb
