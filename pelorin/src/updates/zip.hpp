#pragma once
// A small, strict reader of zip archives held in memory: the end record, the central directory and
// entries stored or deflated. It reads no zip64 archive, no encrypted entry and no other
// compression method; every bound is checked before a byte is touched, every local header (and data
// descriptor, read with and without its signature) must give the CRC-32, sizes and flags of its
// central-directory entry, and an entry's data must give exactly the size and CRC-32 that the
// central directory names. Of the extra fields of either header it keeps only those that carry
// times or owners and attributes; a field that gives another name or size (Unicode path or comment,
// zip64), an unknown field or a field that runs past its block refuses the archive. The fields it
// keeps that the installer framework's reader (the Rust crate zip) parses, NTFS times and extended
// timestamps, must have the form that reader takes. No end record but the one it reads may be one
// that a reader searching from the end could take instead (one that lists no entry or leads back to
// a central-directory signature), nor may a zip64 end locator lead to a zip64 end record: such a
// reader, failing on the real directory, would read that other archive.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quelk_core/result.hpp"

namespace pelorin {

struct ZipError {
  std::string text;
};

struct ZipLimits {
  std::uint64_t max_entries = 65535;
  // An entry may not claim more than this unpacked, nor more than `max_ratio` times its packed size.
  std::uint64_t max_entry_size = 0xFFFFFFFFull;
  std::uint64_t max_ratio = 1100;  // deflate itself cannot pass about 1032 to 1
};

struct ZipEntryInfo {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflate
  std::uint32_t crc32 = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_offset = 0;  // from the archive's start
};

// What one read of an entry gave: `size` bytes, which may be none while a deflate stream has yielded
// nothing yet, and whether the entry's data ended there (its size and CRC-32 checked).
struct ZipPiece {
  std::size_t size = 0;
  bool end = false;
};

// The packed bytes one read uses at most. A deflate stream may run for hundreds of MiB of empty blocks
// without yielding a byte; the bound hands control back to the caller (and its quit check) after each
// step, with or without bytes to show for it. The costliest blocks to go through, empty ones with
// Huffman tables of their own, take about 15 ms for this much here.
inline constexpr std::size_t kZipReadInput = std::size_t{1} << 16;

// Reads one entry's data in pieces; at its end it checks the size and CRC-32.
class ZipEntryReader {
 public:
  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
  ~ZipEntryReader();
  const ZipEntryInfo& info() const { return info_; }
  const std::string& name() const { return info_.name; }
  // Up to out.size() bytes from at most kZipReadInput packed bytes; `end` once the data is over and
  // its checks passed, and every read after that gives no bytes and `end` again.
  quelk::Result<ZipPiece, ZipError> read(std::span<std::uint8_t> out);
  // How many of the entry's packed bytes the reads so far have used.
  std::uint64_t packed_used() const { return used_; }

 private:
  friend class ZipArchive;
  struct Inflate;
  ZipEntryReader(ZipEntryInfo info, std::span<const std::uint8_t> data);
  quelk::Result<ZipPiece, ZipError> produce(std::span<std::uint8_t> out);
  ZipEntryInfo info_;
  std::span<const std::uint8_t> data_;
  std::size_t used_ = 0;  // bytes of data_ consumed
  std::uint64_t given_ = 0;
  std::uint32_t crc_ = 0;
  bool done_ = false;
  std::unique_ptr<Inflate> inflate_;
};

class ZipArchive {
 public:
  static quelk::Result<ZipArchive, ZipError> open(std::span<const std::uint8_t> bytes, ZipLimits limits = {});

  std::size_t size() const { return entries_.size(); }
  const ZipEntryInfo& info(std::size_t index) const { return entries_.at(index); }
  std::size_t distinct_names() const { return distinct_names_; }
  // Where the archive starts in the bytes (data before it shifts every offset), and where its central
  // directory starts.
  std::uint64_t archive_offset() const { return archive_offset_; }
  std::uint64_t central_directory_start() const { return central_start_; }
  // The end record's own fields.
  struct EndRecord {
    std::uint64_t position = 0;
    std::uint16_t disk = 0;
    std::uint16_t directory_disk = 0;
    std::uint16_t entries_on_disk = 0;
    std::uint16_t entries_total = 0;
    std::uint32_t directory_size = 0;
    std::uint32_t directory_offset = 0;
    std::uint16_t comment_size = 0;
  };
  const EndRecord& end_record() const { return end_; }

  quelk::Result<ZipEntryReader, ZipError> entry(std::size_t index) const;

 private:
  quelk::Status<ZipError> check_tiling() const;
  std::span<const std::uint8_t> bytes_;
  ZipLimits limits_;
  EndRecord end_;
  std::vector<ZipEntryInfo> entries_;
  std::size_t distinct_names_ = 0;
  std::uint64_t archive_offset_ = 0;
  std::uint64_t central_start_ = 0;
};

// Reads a whole entry into memory, refusing more than `limit` bytes.
quelk::Result<std::string, ZipError> read_whole_entry(const ZipArchive& archive, std::size_t index,
                                                      std::uint64_t limit);

}  // namespace pelorin
