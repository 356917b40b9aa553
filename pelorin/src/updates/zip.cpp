#include "updates/zip.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace pelorin {

using quelk::err;

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

ZipError fail(std::string text) { return ZipError{std::move(text)}; }

// Extra fields that change what an entry is: an extractor that reads them would unpack another name
// or another size than the one checked. A package never needs zip64 (it is at most 64 MiB).
const char* renaming_field(std::uint16_t id) {
  switch (id) {
    case 0x0001: return "zip64 sizes";
    case 0x6375: return "a Unicode comment";
    case 0x7075: return "a Unicode path";
    default: return nullptr;
  }
}

// Extra fields that only carry times or owners and attributes: NTFS times, extended timestamps and the
// Info-ZIP Unix fields.
bool plain_field(std::uint16_t id) {
  return id == 0x000a || id == 0x5455 || id == 0x5855 || id == 0x7855 || id == 0x7875;
}

// The content of a kept field that the installer framework's reader (the Rust crate zip) parses, held
// to that reader's own rules: a field it refuses makes it drop the whole central directory and search
// for an earlier end record, and then it reads another archive than this one. The crate parses NTFS
// times and extended timestamps; the Info-ZIP Unix fields it skips by their length.
//   NTFS (0x000a): 32 bytes, of which 4 reserved, then attribute 1 of 24 bytes (three file times).
//   Extended timestamp (0x5455): a flags byte, only bits 0 to 2 set (modification, access, creation
//   time), and then either one time (5 bytes in all, as a central directory writes it) or one time
//   per flag that is set.
const char* field_content_fault(std::uint16_t id, std::span<const std::uint8_t> data) {
  if (id == 0x000a) {
    if (data.size() != 32) return "NTFS times of another length than 32 bytes";
    if (u16(data, 4) != 1 || u16(data, 6) != 24) return "NTFS times without their one attribute of 24 bytes";
  }
  if (id == 0x5455) {
    if (data.empty()) return "an extended timestamp without its flags";
    const std::uint8_t flags = data[0];
    if (flags & 0xF8) return "an extended timestamp with flags for times that do not exist";
    const std::size_t times = std::size_t{(flags & 1u) != 0} + ((flags & 2u) != 0) + ((flags & 4u) != 0);
    if (data.size() != 5 && data.size() != 1 + 4 * times)
      return "an extended timestamp whose length does not match its flags";
  }
  return nullptr;
}

// The extra-field block of an entry's central-directory entry or local header: every field must lie
// whole inside the block and be one that leaves the entry's name and size as they are.
quelk::Status<ZipError> check_extra_fields(std::span<const std::uint8_t> block, const std::string& name,
                                           std::string_view where) {
  std::size_t at = 0;
  while (at < block.size()) {
    if (block.size() - at < 4 || block.size() - at - 4 < u16(block, at + 2))
      return err(fail("the extra fields of " + name + " in its " + std::string(where) + " run past their block"));
    const std::uint16_t id = u16(block, at);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04x", id);
    if (const char* what = renaming_field(id))
      return err(fail("the " + std::string(where) + " of " + name + " gives " + what + " in the extra field " + hex +
                      ", which would make it another entry than the one read"));
    if (!plain_field(id))
      return err(fail("the " + std::string(where) + " of " + name + " holds the extra field " + hex +
                      ", which is not read"));
    if (const char* fault = field_content_fault(id, block.subspan(at + 4, u16(block, at + 2))))
      return err(fail("the " + std::string(where) + " of " + name + " gives " + fault + " in the extra field " + hex +
                      ", which another reader refuses"));
    at += 4 + std::size_t{u16(block, at + 2)};
  }
  return quelk::Unit{};
}

// A reader that searches for the end record from the end of the file takes the last one that it can
// parse, and when the central directory that record leads to does not read, it goes on to the one
// before (the Rust crate zip does so): bytes inside an entry can then hold a second archive that it
// reads in place of this one. So no end record but the one read may be one that such a reader takes:
// a complete record whose comment lies inside the file and that lists no entry, or whose directory
// offset lies before it with a central-directory signature between the two; nor a zip64 end locator
// that points back to a zip64 end record. A genuine archive holds none of them. One pass, without
// keeping every signature's place: a record needs only the last directory signature before it, a
// locator the last zip64 end record before it.
quelk::Status<ZipError> check_other_end_records(std::span<const std::uint8_t> b, std::uint64_t end_record) {
  constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
  constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
  std::optional<std::uint64_t> last_directory, last_zip64_end;
  const std::uint8_t* const start = b.data();
  for (const std::uint8_t* p = start; b.size() - static_cast<std::size_t>(p - start) >= 4; ++p) {
    p = static_cast<const std::uint8_t*>(std::memchr(p, 0x50, b.size() - static_cast<std::size_t>(p - start) - 3));
    if (!p) break;
    if (p[1] != 0x4b) continue;
    const std::uint64_t at = static_cast<std::uint64_t>(p - start);
    const std::uint32_t signature = u32(b, at);
    if (signature == kCentralSignature) {
      last_directory = at;
    } else if (signature == kZip64EndSignature) {
      last_zip64_end = at;
    } else if (signature == kZip64LocatorSignature && at + 20 <= b.size()) {
      const std::uint64_t record = u32(b, at + 8) | (std::uint64_t{u32(b, at + 12)} << 32);
      if (record < at && last_zip64_end && *last_zip64_end >= record)
        return err(fail("the archive holds a zip64 end locator at byte " + std::to_string(at) +
                        " that leads to a zip64 end record, which a reader that searches from the end could read "
                        "in place of this archive"));
    } else if (signature == kEndSignature && at != end_record && at + kEndSize <= b.size() &&
               at + kEndSize + u16(b, at + 20) <= b.size()) {
      const std::uint64_t directory = u32(b, at + 16);
      const bool empty = u16(b, at + 10) == 0;
      if (empty || (directory < at && last_directory && *last_directory >= directory))
        return err(fail("the archive holds a second end record at byte " + std::to_string(at) +
                        ", which a reader that searches from the end could read in place of this archive"));
    }
  }
  return quelk::Unit{};
}

}  // namespace

struct ZipEntryReader::Inflate {
  z_stream stream{};
  bool ready = false;
  ~Inflate() {
    if (ready) inflateEnd(&stream);
  }
};

ZipEntryReader::ZipEntryReader(ZipEntryInfo info, std::span<const std::uint8_t> data)
    : info_(std::move(info)), data_(data), crc_(static_cast<std::uint32_t>(crc32(0, nullptr, 0))) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

quelk::Result<ZipPiece, ZipError> ZipEntryReader::produce(std::span<std::uint8_t> out) {
  if (info_.method == 0) {
    const std::size_t n = std::min({out.size(), data_.size() - used_, kZipReadInput});
    std::memcpy(out.data(), data_.data() + used_, n);
    used_ += n;
    return ZipPiece{n, used_ == data_.size()};
  }
  if (!inflate_) {
    inflate_ = std::make_unique<Inflate>();
    if (inflateInit2(&inflate_->stream, -MAX_WBITS) != Z_OK)
      return err(fail("the data of " + info_.name + " cannot be unpacked: zlib could not start"));
    inflate_->ready = true;
  }
  z_stream& z = inflate_->stream;
  const std::size_t step_end = used_ + std::min(data_.size() - used_, kZipReadInput);
  ZipPiece piece;
  while (piece.size < out.size()) {
    const std::size_t avail_in = step_end - used_;
    z.next_in = const_cast<Bytef*>(data_.data() + used_);
    z.avail_in = static_cast<uInt>(avail_in);
    z.next_out = out.data() + piece.size;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - piece.size, 1u << 20));
    const uInt before_out = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    used_ += avail_in - z.avail_in;
    piece.size += before_out - z.avail_out;
    if (rc == Z_STREAM_END) {
      if (used_ != data_.size())
        return err(fail("the data of " + info_.name + " goes on after the end of its compressed stream"));
      piece.end = true;
      break;
    }
    if (rc == Z_BUF_ERROR && used_ == data_.size())
      return err(fail("the data of " + info_.name + " ends before its compressed stream does"));
    // zlib makes progress or says why not; a call that does neither would have the caller ask forever.
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || (before_out == z.avail_out && avail_in == z.avail_in))
      return err(fail("the data of " + info_.name + " is not a deflate stream that can be read"));
    // The step's input is used up: whatever it gave, the caller has its turn.
    if (used_ == step_end) break;
  }
  return piece;
}

quelk::Result<ZipPiece, ZipError> ZipEntryReader::read(std::span<std::uint8_t> out) {
  if (done_) return ZipPiece{0, true};
  if (out.empty()) return ZipPiece{};
  auto got = produce(out);
  if (!got) return got;
  const std::size_t n = got->size;
  if (n > info_.size - given_)
    return err(fail(info_.name + " unpacks into more than the " + std::to_string(info_.size) +
                    " bytes its header gives"));
  given_ += n;
  crc_ = static_cast<std::uint32_t>(crc32(crc_, out.data(), static_cast<uInt>(n)));
  if (got->end) {
    if (given_ != info_.size)
      return err(fail(info_.name + " unpacks into " + std::to_string(given_) + " bytes, and its header gives " +
                      std::to_string(info_.size)));
    if (crc_ != info_.crc32) return err(fail("the data of " + info_.name + " does not match its CRC-32"));
    done_ = true;
  }
  return got;
}

quelk::Result<ZipArchive, ZipError> ZipArchive::open(std::span<const std::uint8_t> bytes, ZipLimits limits) {
  ZipArchive a;
  a.bytes_ = bytes;
  a.limits_ = limits;
  if (bytes.size() < kEndSize) return err(fail("the archive is shorter than its end record"));
  // The end record: the last signature within the largest comment's reach.
  std::size_t pos = bytes.size() - kEndSize;
  const std::size_t lowest = bytes.size() - kEndSize > 0xFFFF ? bytes.size() - kEndSize - 0xFFFF : 0;
  for (;;) {
    if (u32(bytes, pos) == kEndSignature && pos + kEndSize + u16(bytes, pos + 20) == bytes.size()) break;
    if (pos == lowest) return err(fail("the archive has no end record"));
    --pos;
  }
  if (auto alone = check_other_end_records(bytes, pos); !alone) return err(std::move(alone).error());
  EndRecord& e = a.end_;
  e.position = pos;
  e.disk = u16(bytes, pos + 4);
  e.directory_disk = u16(bytes, pos + 6);
  e.entries_on_disk = u16(bytes, pos + 8);
  e.entries_total = u16(bytes, pos + 10);
  e.directory_size = u32(bytes, pos + 12);
  e.directory_offset = u32(bytes, pos + 16);
  e.comment_size = u16(bytes, pos + 20);
  if (e.disk != 0 || e.directory_disk != 0 || e.entries_on_disk != e.entries_total)
    return err(fail("the archive spans more than one disk"));
  if (e.entries_total == 0xFFFF || e.directory_size == 0xFFFFFFFF || e.directory_offset == 0xFFFFFFFF)
    return err(fail("zip64 archives are not read"));
  if (e.entries_total > limits.max_entries)
    return err(fail("the archive lists " + std::to_string(e.entries_total) + " entries, more than the " +
                    std::to_string(limits.max_entries) + " it may"));
  if (static_cast<std::uint64_t>(e.directory_size) > pos)
    return err(fail("the central directory of the archive lies outside it"));
  const std::uint64_t central = pos - e.directory_size;
  if (central < e.directory_offset) return err(fail("the central directory of the archive lies outside it"));
  a.archive_offset_ = central - e.directory_offset;
  a.central_start_ = central;

  std::unordered_set<std::string> names;
  std::uint64_t at = central;
  for (std::size_t i = 0; i < e.entries_total; ++i) {
    if (at + kCentralSize > pos || u32(bytes, at) != kCentralSignature)
      return err(fail("entry " + std::to_string(i) + " of the central directory cannot be read"));
    ZipEntryInfo info;
    info.flags = u16(bytes, at + 8);
    info.method = u16(bytes, at + 10);
    info.crc32 = u32(bytes, at + 16);
    info.packed_size = u32(bytes, at + 20);
    info.size = u32(bytes, at + 24);
    const std::size_t name_size = u16(bytes, at + 28);
    const std::size_t extra_size = u16(bytes, at + 30);
    const std::size_t comment_size = u16(bytes, at + 32);
    info.local_offset = u32(bytes, at + 42);
    const std::uint64_t next = at + kCentralSize + name_size + extra_size + comment_size;
    if (next > pos) return err(fail("entry " + std::to_string(i) + " of the central directory cannot be read"));
    info.name.assign(reinterpret_cast<const char*>(bytes.data() + at + kCentralSize), name_size);
    if (info.packed_size == 0xFFFFFFFF || info.size == 0xFFFFFFFF || info.local_offset == 0xFFFFFFFF)
      return err(fail("zip64 archives are not read"));
    if (auto extra = check_extra_fields(bytes.subspan(at + kCentralSize + name_size, extra_size), info.name,
                                        "central directory entry");
        !extra)
      return err(std::move(extra).error());
    names.insert(info.name);
    a.entries_.push_back(std::move(info));
    at = next;
  }
  if (at != pos) return err(fail("the central directory of the archive has bytes that belong to no entry"));
  a.distinct_names_ = names.size();
  if (auto tiled = a.check_tiling(); !tiled) return err(std::move(tiled).error());
  return a;
}

// Bytes between, before or after the listed records could hold an entry that some other reader finds
// (a local record that the central directory does not name) or one record listed twice: the listed
// local records must follow each other without a gap from the archive's start to its central directory.
quelk::Status<ZipError> ZipArchive::check_tiling() const {
  // Where a listed record begins, and where it may end: with a data descriptor that reads both with
  // and without its signature, in either of two places.
  struct Record {
    std::uint64_t start = 0;
    std::uint64_t ends[2] = {};
    std::size_t readings = 0;
  };
  std::vector<Record> records;
  records.reserve(entries_.size());
  for (const ZipEntryInfo& info : entries_) {
    const std::uint64_t local = archive_offset_ + info.local_offset;
    if (local + kLocalSize > central_start_ || u32(bytes_, local) != kLocalSignature)
      return err(fail("the local header of " + info.name + " cannot be read"));
    // A reader that walks the local headers must find the very entries the central directory lists:
    // sizes that differ would let it see other records inside this entry's data.
    const auto differs = [&] { return err(fail("the local header of " + info.name + " differs from the central directory")); };
    const bool described = info.flags & 0x0008;
    const std::uint32_t local_crc = u32(bytes_, local + 14);
    const std::uint32_t local_packed = u32(bytes_, local + 18);
    const std::uint32_t local_size = u32(bytes_, local + 22);
    if (u16(bytes_, local + 6) != info.flags) return differs();
    // With a data descriptor the local header may leave the CRC and sizes at zero; whatever it gives
    // must be the central directory's.
    const auto same = [&](std::uint64_t local_value, std::uint64_t central_value) {
      return local_value == central_value || (described && local_value == 0);
    };
    if (!same(local_crc, info.crc32) || !same(local_packed, info.packed_size) || !same(local_size, info.size))
      return differs();
    const std::uint64_t extra_start = local + kLocalSize + u16(bytes_, local + 26);
    const std::size_t extra_size = u16(bytes_, local + 28);
    if (extra_start + extra_size > central_start_)
      return err(fail("the data of " + info.name + " lies outside the archive"));
    if (auto extra = check_extra_fields(bytes_.subspan(extra_start, extra_size), info.name, "local header"); !extra)
      return extra;
    const std::uint64_t data_end = extra_start + extra_size + info.packed_size;
    const auto outside = [&] { return err(fail("the data of " + info.name + " lies outside the archive")); };
    Record record{local, {data_end, 0}, 1};
    if (described) {
      // A data descriptor follows the data and gives the CRC and sizes again, after its own signature
      // or without one. A CRC may have the signature's value, so four bytes of that value begin either
      // a signed descriptor or an unsigned one: each reading whose fields are the central directory's
      // may end the record, and the layout below takes the one after which the next record begins.
      record.readings = 0;
      bool inside = false;
      for (const std::uint64_t fields : {data_end, data_end + 4}) {
        if (fields + 12 > central_start_) continue;
        if (fields != data_end && u32(bytes_, data_end) != kDescriptorSignature) continue;
        inside = true;
        if (u32(bytes_, fields) == info.crc32 && u32(bytes_, fields + 4) == info.packed_size &&
            u32(bytes_, fields + 8) == info.size)
          record.ends[record.readings++] = fields + 12;
      }
      if (!inside) return outside();
      if (record.readings == 0)
        return err(fail("the data descriptor of " + info.name + " differs from the central directory"));
    }
    if (data_end > central_start_) return outside();
    records.push_back(record);
  }
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.start < b.start; });
  const auto not_filled = [] {
    return err(fail("the records of the archive do not fill the space before its central directory: they overlap, "
                    "or bytes between them belong to no listed entry"));
  };
  std::uint64_t expected = archive_offset_;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::uint64_t next = i + 1 < records.size() ? records[i + 1].start : central_start_;
    const auto ends = std::span(records[i].ends).first(records[i].readings);
    if (records[i].start != expected || std::find(ends.begin(), ends.end(), next) == ends.end()) return not_filled();
    expected = next;
  }
  if (expected != central_start_) return not_filled();
  return quelk::Unit{};
}

quelk::Result<ZipEntryReader, ZipError> ZipArchive::entry(std::size_t index) const {
  if (index >= entries_.size()) return err(fail("the archive has no entry " + std::to_string(index)));
  const ZipEntryInfo& info = entries_[index];
  if (info.flags & 0x0001) return err(fail(info.name + " is encrypted"));
  if (info.method != 0 && info.method != 8)
    return err(fail(info.name + " is packed with the method " + std::to_string(info.method) +
                    ", which is not read"));
  if (info.method == 0 && info.packed_size != info.size)
    return err(fail(info.name + " is stored with two different sizes"));
  if (info.size > limits_.max_entry_size)
    return err(fail(info.name + " unpacks into more than " + std::to_string(limits_.max_entry_size) + " bytes"));
  if (info.method == 8 && info.size > std::max<std::uint64_t>(info.packed_size, 1) * limits_.max_ratio)
    return err(fail(info.name + " unpacks into more than " + std::to_string(limits_.max_ratio) +
                    " times its packed size"));
  const std::uint64_t local = archive_offset_ + info.local_offset;
  if (local + kLocalSize > central_start_ || u32(bytes_, local) != kLocalSignature)
    return err(fail("the local header of " + info.name + " cannot be read"));
  const std::size_t name_size = u16(bytes_, local + 26);
  const std::size_t extra_size = u16(bytes_, local + 28);
  const std::uint64_t data = local + kLocalSize + name_size + extra_size;
  if (data > central_start_ || central_start_ - data < info.packed_size)
    return err(fail("the data of " + info.name + " lies outside the archive"));
  const std::string_view local_name(reinterpret_cast<const char*>(bytes_.data() + local + kLocalSize), name_size);
  if (local_name != info.name || u16(bytes_, local + 8) != info.method)
    return err(fail("the local header of " + info.name + " differs from the central directory"));
  return ZipEntryReader(info, bytes_.subspan(data, info.packed_size));
}

quelk::Result<std::string, ZipError> read_whole_entry(const ZipArchive& archive, std::size_t index,
                                                      std::uint64_t limit) {
  auto reader = archive.entry(index);
  if (!reader) return err(std::move(reader).error());
  std::string out;
  std::uint8_t chunk[65536];
  for (;;) {
    auto piece = reader->read(chunk);
    if (!piece) return err(std::move(piece).error());
    if (out.size() + piece->size > limit)
      return err(fail(reader->name() + " holds more than " + std::to_string(limit) + " bytes"));
    out.append(reinterpret_cast<const char*>(chunk), piece->size);
    if (piece->end) return out;
  }
}

}  // namespace pelorin
