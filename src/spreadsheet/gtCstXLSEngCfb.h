#pragma once
// The compound-file container of an Excel workbook: the "Book" stream, two empty summary streams,
// the sector allocation table, the master table when the allocation table needs more than the 109
// sectors the header can list, and one directory sector.
#include <cstdint>
#include <string>
#include <string_view>

namespace qb::cfb {

constexpr std::uint32_t kSectorSize = 512;
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF, kEndOfChain = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD,
                        kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kHeaderFatEntries = 109;

struct TLayout {
  std::uint32_t bookSectors = 0;   // B: the padded workbook stream
  std::uint32_t fatSectors = 0;    // F
  std::uint32_t masterSectors = 0; // master-table sectors (0 up to 109 allocation sectors)
  std::uint32_t firstFatSector() const { return bookSectors + 16; }
  std::uint32_t directorySector() const { return bookSectors + 16 + fatSectors; }
  std::uint32_t firstMasterSector() const { return directorySector() + 1; }
  std::uint32_t totalSectors() const { return directorySector() + 1 + masterSectors; }
  std::uint64_t fileSize() const { return kSectorSize + std::uint64_t(totalSectors()) * kSectorSize; }
};

// Sector counts for a workbook stream of the given size.
TLayout LayoutFor(std::uint64_t bookSize);

// The whole container file for a workbook stream.
std::string WrapWorkbook(std::string_view book);

} // namespace qb::cfb
