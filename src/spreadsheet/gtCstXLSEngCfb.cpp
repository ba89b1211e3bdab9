/*
 * Packs a finished workbook stream into an OLE compound file held in memory. LayoutFor settles how
 * many sectors each part needs, then WrapWorkbook writes header, workbook, summary streams,
 * allocation table, directory and master table in the order TLayout's sector numbers assume.
 * Sector 0 starts right after the 512-byte header. The parts are placed purely by the order of
 * writing, so a change of order or size must be made in TLayout as well.
 */
#include "spreadsheet/gtCstXLSEngCfb.h"

#include "spreadsheet/gtCstSpdEngRecords.h"

#include <stdexcept>
#include <vector>

namespace qb::cfb {

namespace {

constexpr std::uint32_t kEntriesPerSector = kSectorSize / 4;
// A master-table sector lists 127 allocation sectors and links to the next one.
constexpr std::uint32_t kMasterEntriesPerSector = kEntriesPerSector - 1;

// Rounds up: 109 allocation sectors need no master sector, 110 to 236 need one, 237 need two.
std::uint32_t masterSectorsFor(std::uint32_t fat) {
  return fat <= kHeaderFatEntries
             ? 0
             : (fat - kHeaderFatEntries + kMasterEntriesPerSector - 1) / kMasterEntriesPerSector;
}

// Writes one 128-byte entry, so the four entries fill exactly one sector. The name may have at
// most 31 characters, as its 64-byte field includes a terminating zero that the length counts:
// "Book" is stored with length 10.
void directoryEntry(TRecordBytes& out, std::u16string_view name, std::uint8_t type, std::uint32_t left,
                    std::uint32_t right, std::uint32_t child, const std::uint8_t* clsid, std::uint32_t start,
                    std::uint32_t size) {
  const std::size_t begin = out.size();
  for (char16_t c : name)
    out.u16(c);
  out.zeros(64 - name.size() * 2);
  out.u16(static_cast<std::uint16_t>((name.size() + 1) * 2));
  out.u8(type).u8(1); // black
  out.u32(left).u32(right).u32(child);
  for (int i = 0; i < 16; ++i)
    out.u8(clsid ? clsid[i] : 0);
  out.u32(0);    // state bits
  out.zeros(16); // creation and modification times
  out.u32(start).u32(size).u32(0);
  if (out.size() - begin != 128)
    throw std::logic_error("directory entry size");
}

} // namespace

TLayout LayoutFor(std::uint64_t bookSize) {
  // A size that is an exact multiple still gets one more sector: 5120 bytes take 11. The minimum
  // of 8 sectors is 4096 bytes, below which a stream would belong in small sectors, and this file
  // has none.
  std::uint64_t b = bookSize / kSectorSize + 1;
  if (b < 8)
    b = 8;
  if (b > 0x3FFFFFF0)
    throw std::length_error("workbook stream too large for a compound file");
  TLayout l;
  l.bookSectors = static_cast<std::uint32_t>(b);
  // The 18 are 16 summary sectors, one allocation sector and the directory. 110 workbook sectors
  // make 128, which one allocation sector covers; 111 need two.
  l.fatSectors = l.bookSectors + 18 <= kEntriesPerSector
                     ? 1
                     : 1 + (l.bookSectors + 17 + kEntriesPerSector - 1) / kEntriesPerSector;
  // Past about 8 MB the count above no longer covers its own sectors and the master table: grow it
  // until every sector has its allocation entry.
  for (;;) {
    // Recomputed in each round, since one more allocation sector can call for another master
    // sector, which needs an entry itself.
    l.masterSectors = masterSectorsFor(l.fatSectors);
    if (std::uint64_t(l.fatSectors) * kEntriesPerSector >= l.totalSectors())
      break;
    ++l.fatSectors;
  }
  return l;
}

std::string WrapWorkbook(std::string_view book) {
  const TLayout l = LayoutFor(book.size());
  const std::uint32_t B = l.bookSectors, F = l.fatSectors, M = l.masterSectors;
  TRecordBytes out;

  // Header.
  for (std::uint8_t c : {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})
    out.u8(c);
  // 9 and 6 are sector sizes as powers of two, 512 and 64 bytes.
  out.zeros(16).u16(0x003B).u16(0x0003).u16(0xFFFE).u16(9).u16(6).zeros(6);
  out.u32(0).u32(F).u32(l.directorySector()).u32(0).u32(4096).u32(kEndOfChain).u32(0);
  out.u32(M ? l.firstMasterSector() : kEndOfChain).u32(M);
  // 76 bytes precede this list, and 109 entries of 4 bytes fill the header to 512.
  for (std::uint32_t i = 0; i < kHeaderFatEntries; ++i)
    out.u32(i < F ? l.firstFatSector() + i : kFreeSect);

  // Streams: the workbook padded to B sectors, then two empty summary streams of 8 sectors each.
  out.bytes(book).zeros(std::size_t(B) * kSectorSize - book.size());
  out.zeros(16 * kSectorSize);

  // Allocation table.
  std::vector<std::uint32_t> fat(std::size_t(F) * kEntriesPerSector, kFreeSect);
  // Links every stream sector to the next, then cuts the chain at the end of each stream: with B =
  // 8, at sectors 7, 15 and 23.
  for (std::uint32_t k = 0; k <= B + 15; ++k)
    fat[k] = k + 1;
  fat[B - 1] = fat[B + 7] = fat[B + 15] = kEndOfChain;
  for (std::uint32_t k = 0; k < F; ++k)
    fat[l.firstFatSector() + k] = kFatSect;
  fat[l.directorySector()] = kEndOfChain;
  for (std::uint32_t k = 0; k < M; ++k)
    fat[l.firstMasterSector() + k] = kDifSect;
  for (std::uint32_t v : fat)
    out.u32(v);

  // Directory.
  static const std::uint8_t workbookClass[16] = {0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  // The root's child is entry 2, whose left is 1 and right is 3. This follows the format's sort
  // order, in which shorter names come first.
  directoryEntry(out, u"Root Entry", 5, kFreeSect, kFreeSect, 2, workbookClass, kEndOfChain, 0);
  // The recorded size is the padded one, so zeros follow the last sheet inside the stream.
  directoryEntry(out, u"Book", 2, kFreeSect, kFreeSect, kFreeSect, nullptr, 0, B * kSectorSize);
  directoryEntry(out,
                 u"\x0005"
                 u"SummaryInformation",
                 2, 1, 3, kFreeSect, nullptr, B, 4096);
  directoryEntry(out,
                 u"\x0005"
                 u"DocumentSummaryInformation",
                 2, kFreeSect, kFreeSect, kFreeSect, nullptr, B + 8, 4096);

  // Master table: allocation sectors past the header's 109, 127 a sector, each sector linked to the next.
  for (std::uint32_t m = 0; m < M; ++m) {
    for (std::uint32_t i = 0; i < kMasterEntriesPerSector; ++i) {
      std::uint32_t idx = kHeaderFatEntries + m * kMasterEntriesPerSector + i;
      out.u32(idx < F ? l.firstFatSector() + idx : kFreeSect);
    }
    out.u32(m + 1 < M ? l.firstMasterSector() + m + 1 : kEndOfChain);
  }
  return out.take();
}

} // namespace qb::cfb
