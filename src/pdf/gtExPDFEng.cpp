/*
 * Compresses a bitmap into CCITT fax data, with CCITTImageData choosing the encoder by format.
 * Both encoders reduce the picture to black and white rows through blackRows and send their codes
 * to a TBitWriter, which packs them into bytes without aligning the rows. Group 3 codes each row
 * by itself as alternating white and black runs. Group 4 codes the places where the colour changes
 * relative to the row above, and falls back to runs where the two rows differ too much.
 */
#include "pdf/gtExPDFEng.h"

#include "platform/gfx/Bitmap.h"

#include <vector>

namespace qb {

namespace {

// A code word right-aligned in bits. The length counts leading zeros as well, so {1, 12} stands
// for eleven zeros and a one.
struct TCode {
  std::uint16_t bits, length;
};

// ITU-T T.4 run-length codes: terminating codes 0..63, make-up codes by multiples of 64 (index 1
// is 64, index 40 is 2560; indexes from 28 on are shared by both colours).
const TCode kWhiteTerm[64] = {
    {0x35, 8}, {0x7, 6},  {0x7, 4},  {0x8, 4},  {0xb, 4},  {0xc, 4},  {0xe, 4},  {0xf, 4},
    {0x13, 5}, {0x14, 5}, {0x7, 5},  {0x8, 5},  {0x8, 6},  {0x3, 6},  {0x34, 6}, {0x35, 6},
    {0x2a, 6}, {0x2b, 6}, {0x27, 7}, {0xc, 7},  {0x8, 7},  {0x17, 7}, {0x3, 7},  {0x4, 7},
    {0x28, 7}, {0x2b, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x2, 8},  {0x3, 8},  {0x1a, 8},
    {0x1b, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8}, {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8},
    {0x29, 8}, {0x2a, 8}, {0x2b, 8}, {0x2c, 8}, {0x2d, 8}, {0x4, 8},  {0x5, 8},  {0xa, 8},
    {0xb, 8},  {0x52, 8}, {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8}, {0x25, 8}, {0x58, 8},
    {0x59, 8}, {0x5a, 8}, {0x5b, 8}, {0x4a, 8}, {0x4b, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8}};
const TCode kWhiteMakeup[41] = {{0, 0},     {0x1b, 5},  {0x12, 5},  {0x17, 6},  {0x37, 7},  {0x36, 8},
                                {0x37, 8},  {0x64, 8},  {0x65, 8},  {0x68, 8},  {0x67, 8},  {0xcc, 9},
                                {0xcd, 9},  {0xd2, 9},  {0xd3, 9},  {0xd4, 9},  {0xd5, 9},  {0xd6, 9},
                                {0xd7, 9},  {0xd8, 9},  {0xd9, 9},  {0xda, 9},  {0xdb, 9},  {0x98, 9},
                                {0x99, 9},  {0x9a, 9},  {0x18, 6},  {0x9b, 9},  {0x8, 11},  {0xc, 11},
                                {0xd, 11},  {0x12, 12}, {0x13, 12}, {0x14, 12}, {0x15, 12}, {0x16, 12},
                                {0x17, 12}, {0x1c, 12}, {0x1d, 12}, {0x1e, 12}, {0x1f, 12}};
const TCode kBlackTerm[64] = {
    {0x37, 10}, {0x2, 3},   {0x3, 2},   {0x2, 2},   {0x3, 3},   {0x3, 4},   {0x2, 4},   {0x3, 5},
    {0x5, 6},   {0x4, 6},   {0x4, 7},   {0x5, 7},   {0x7, 7},   {0x4, 8},   {0x7, 8},   {0x18, 9},
    {0x17, 10}, {0x18, 10}, {0x8, 10},  {0x67, 11}, {0x68, 11}, {0x6c, 11}, {0x37, 11}, {0x28, 11},
    {0x17, 11}, {0x18, 11}, {0xca, 12}, {0xcb, 12}, {0xcc, 12}, {0xcd, 12}, {0x68, 12}, {0x69, 12},
    {0x6a, 12}, {0x6b, 12}, {0xd2, 12}, {0xd3, 12}, {0xd4, 12}, {0xd5, 12}, {0xd6, 12}, {0xd7, 12},
    {0x6c, 12}, {0x6d, 12}, {0xda, 12}, {0xdb, 12}, {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12},
    {0x64, 12}, {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12},
    {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2b, 12}, {0x2c, 12}, {0x5a, 12}, {0x66, 12}, {0x67, 12}};
const TCode kBlackMakeup[41] = {{0, 0},     {0xf, 10},  {0xc8, 12}, {0xc9, 12}, {0x5b, 12}, {0x33, 12},
                                {0x34, 12}, {0x35, 12}, {0x6c, 13}, {0x6d, 13}, {0x4a, 13}, {0x4b, 13},
                                {0x4c, 13}, {0x4d, 13}, {0x72, 13}, {0x73, 13}, {0x74, 13}, {0x75, 13},
                                {0x76, 13}, {0x77, 13}, {0x52, 13}, {0x53, 13}, {0x54, 13}, {0x55, 13},
                                {0x5a, 13}, {0x5b, 13}, {0x64, 13}, {0x65, 13}, {0x8, 11},  {0xc, 11},
                                {0xd, 11},  {0x12, 12}, {0x13, 12}, {0x14, 12}, {0x15, 12}, {0x16, 12},
                                {0x17, 12}, {0x1c, 12}, {0x1d, 12}, {0x1e, 12}, {0x1f, 12}};

const TCode kEOL = {1, 12};
const TCode kPass = {1, 4};
const TCode kHorizontal = {1, 3};

class TBitWriter {
public:
  // Sends the highest bit of the code first. Codes may straddle bytes, as acc_ and count_ carry
  // the unfinished byte over to the next call.
  void Put(TCode c) {
    for (int i = c.length - 1; i >= 0; --i) {
      acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((c.bits >> i) & 1));
      if (++count_ == 8)
        flushByte();
    }
  }
  // Writes a run as make-up codes for the multiples of 64 followed by one terminating code for the
  // rest. A run of 200 becomes make-up index 3 (192) and terminating code 8. A run of exactly 64
  // still needs terminating code 0, since that is what tells the decoder the run is over.
  void Run(int run, bool black) {
    const TCode* term = black ? kBlackTerm : kWhiteTerm;
    const TCode* makeup = black ? kBlackMakeup : kWhiteMakeup;
    // Stops once the run is below 2624, so run / 64 cannot pass index 40, the end of the table.
    while (run >= 2560 + 64) {
      Put(makeup[40]);
      run -= 2560;
    }
    if (run >= 64) {
      Put(makeup[run / 64]);
      run %= 64;
    }
    Put(term[run]);
  }
  // Fills the last byte with zero bits on the right and moves the buffer out, so a writer serves
  // for one image.
  std::string Finish() {
    if (count_) {
      acc_ = static_cast<std::uint8_t>(acc_ << (8 - count_));
      flushByte();
    }
    return std::move(out_);
  }

private:
  void flushByte() {
    out_ += static_cast<char>(acc_);
    acc_ = 0;
    count_ = 0;
  }
  std::string out_;
  std::uint8_t acc_ = 0;
  int count_ = 0;
};

// Rows of the bitmap as black (true) and white pixels.
std::vector<std::vector<bool>> blackRows(const TBitmap& bmp) {
  std::vector<std::vector<bool>> rows(bmp.Height(), std::vector<bool>(bmp.Width()));
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) {
      TColor c = bmp.Pixel(x, y);
      // The weights add up to 1000, which keeps the result within 0..255. Pure red gives 76 and
      // turns black, pure green gives 149 and stays white.
      int lum = (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114) / 1000;
      rows[y][x] = lum < 128;
    }
  return rows;
}

// First changing element after `pos`: where a pixel differs from the one before it (white
// before the row); the width when there is none.
int nextChange(const std::vector<bool>& row, int pos) {
  int w = static_cast<int>(row.size());
  // Starting one past pos lets a caller pass -1 to have pixel 0 examined too; a black pixel there
  // counts as a change.
  for (int x = pos + 1; x < w; ++x) {
    bool prev = x > 0 ? row[x - 1] : false;
    if (row[x] != prev)
      return x;
  }
  return w;
}

bool pixel(const std::vector<bool>& row, int x) {
  return x >= 0 && x < static_cast<int>(row.size()) && row[x];
}

} // namespace

std::string EncodeCCITTGroup3(const TBitmap& bmp) {
  TBitWriter bw;
  for (const auto& row : blackRows(bmp)) {
    int w = static_cast<int>(row.size()), x = 0;
    bool black = false;
    while (x < w) {
      int end = x;
      // Decoders expect a row to open with a white run, so a row whose first pixel is black begins
      // with a white run of length 0.
      while (end < w && row[end] == black)
        ++end;
      bw.Run(end - x, black);
      x = end;
      black = !black;
    }
    if (w == 0)
      bw.Run(0, false);
  }
  for (int i = 0; i < 6; ++i) // return to control
    bw.Put(kEOL);
  return bw.Finish();
}

std::string EncodeCCITTGroup4(const TBitmap& bmp) {
  TBitWriter bw;
  auto rows = blackRows(bmp);
  // The first row has none above it and is coded against an imaginary white one.
  std::vector<bool> ref(bmp.Width(), false);
  const int w = bmp.Width();
  for (const auto& cur : rows) {
    // a0 is the position coded so far, and -1 places it just before the row. a1 and a2 are the
    // next changes in the current row, b1 and b2 those in the row above.
    int a0 = -1;
    bool color = false; // white
    while (a0 < w) {
      int a1 = nextChange(cur, a0);
      int b1 = nextChange(ref, a0);
      // b1 has to be a change away from the current colour. Changes alternate, so if this one
      // turns to the current colour, the next is the right one.
      if (b1 < w && pixel(ref, b1) == color)
        b1 = nextChange(ref, b1);
      int b2 = nextChange(ref, b1);
      // The run above ends before the current row changes, so it is skipped. The colour stays the
      // same because no change has been coded yet.
      if (b2 < a1) {
        bw.Put(kPass);
        a0 = b2;
      } else if (std::abs(a1 - b1) <= 3) {
        // Indexed by a1 - b1 + 3, from three pixels left of b1 to three right. In a white row
        // below a white row both equal w, and the whole row takes the single bit 1.
        static const TCode vertical[7] = {{2, 7}, {2, 6}, {2, 3}, {1, 1}, {3, 3}, {3, 6}, {3, 7}};
        bw.Put(vertical[a1 - b1 + 3]);
        a0 = a1;
        color = !color;
      } else {
        int a2 = nextChange(cur, a1);
        bw.Put(kHorizontal);
        // At the row start a0 is -1, and max makes the run count from pixel 0. Two runs are coded,
        // so the colour is the same again afterwards.
        bw.Run(a1 - std::max(a0, 0), color);
        bw.Run(a2 - a1, !color);
        a0 = a2;
      }
    }
    // The decoder compares with the row it has just rebuilt, so the reference has to move on after
    // every row.
    ref = cur;
  }
  bw.Put(kEOL); // end of facsimile block
  bw.Put(kEOL);
  return bw.Finish();
}

std::string TgtExPDFEngine::CCITTImageData(const TBitmap& bitmap, TgtOutputImageFormat format) {
  if (format == ifCCITT3)
    return EncodeCCITTGroup3(bitmap);
  if (format == ifCCITT4)
    return EncodeCCITTGroup4(bitmap);
  return {};
}

} // namespace qb
