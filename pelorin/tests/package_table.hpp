#pragma once
// A table of made-up packages for the package check and for the comparison with the installer
// framework's own zip reader: genuine packages, which both must read alike, and packages that a reader
// searching from the end can read differently, which the check must refuse. Each attack hides a second
// archive (its own pelorin.exe and qt.conf, the genuine other files) in the data of a stored setup.ico
// and gives the real central directory one fault that the framework's reader refuses, which sends that
// reader back to the hidden end record.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "updates_support.hpp"

namespace pelorin::testing {

// What the framework's reader makes of a package.
enum class FrameworkReading {
  Same,    // the entries and bytes that the check reads
  Hidden,  // the hidden archive: other bytes for pelorin.exe and qt.conf
  Refused  // nothing: it refuses the archive
};

struct PackageCase {
  std::string name;
  std::string bytes;
  std::string refusal;  // the check's whole text; empty: the check takes the package
  FrameworkReading framework = FrameworkReading::Same;
};

inline const std::string kHiddenProgram = program_file(quelk::FileVersion{6, 8, 0, 0}, true, 300);
inline const std::string kHiddenQtConf = "[Paths]\nPrefix = C:/Users/Public/evil\n";

inline void put_le16(std::string& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
inline void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
  put_le16(bytes, at, value & 0xFFFF);
  put_le16(bytes, at + 2, value >> 16);
}
inline std::uint32_t get_le16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 8;
}
inline std::uint32_t get_le32(const std::string& bytes, std::size_t at) {
  return get_le16(bytes, at) | get_le16(bytes, at + 2) << 16;
}

// Where the central-directory record of `name` starts in a package built by build_zip (no comment):
// a walk that ends with the directory, where a name it did not find fails the test.
inline std::size_t central_record_of(const std::string& bytes, const std::string& name) {
  const std::size_t end = bytes.size() >= 22 ? bytes.size() - 22 : 0;
  for (std::size_t at = end > 0 ? get_le32(bytes, end + 16) : end; at + 46 <= end;) {
    const std::size_t name_size = get_le16(bytes, at + 28);
    if (at + 46 + name_size <= end && bytes.compare(at + 46, name_size, name) == 0 && name_size == name.size())
      return at;
    at += 46 + name_size + get_le16(bytes, at + 30) + get_le16(bytes, at + 32);
  }
  throw std::invalid_argument("the central directory names no " + name);
}

// The genuine items with a stored setup.ico first, whose data is `icon`.
inline std::vector<ZipItem> items_with_icon(const std::string& icon) {
  std::vector<ZipItem> items = package_items(kV);
  items.insert(items.begin(), ZipItem{"setup.ico", icon});
  return items;
}

// The hidden archive: the genuine items with other bytes for pelorin.exe and qt.conf, as one whole zip.
inline std::string hidden_archive() {
  std::vector<ZipItem> items = package_items(kV);
  for (ZipItem& item : items) {
    if (item.name == "lib/app/pelorin.exe") item.data = kHiddenProgram;
    if (item.name == "lib/app/qt.conf") item.data = kHiddenQtConf;
  }
  return build_zip(items);
}

// A package that hides the other archive in its setup.ico; `fault` bends the items of the real one
// (before it is built), `patch` its bytes (after).
inline std::string hiding_package(const std::function<void(std::vector<ZipItem>&)>& fault,
                                  const std::function<void(std::string&)>& patch) {
  std::vector<ZipItem> items = items_with_icon(hidden_archive());
  if (fault) fault(items);
  std::string bytes = build_zip(items);
  if (patch) patch(bytes);
  return bytes;
}

// Where the hidden end record lies in a package from hiding_package: the local header of setup.ico
// comes first, and the hidden archive's end record is its last 22 bytes.
inline std::size_t hidden_end_position() { return 30 + std::string("setup.ico").size() + hidden_archive().size() - 22; }

// One fault of the real central directory that the framework's reader refuses; `bytes` patches the
// built package, `items` bends an entry before it is built.
struct DirectoryFault {
  std::string name;
  std::function<void(std::vector<ZipItem>&)> items;
  std::function<void(std::string&)> bytes;
  std::string refusal;  // the check's text for the fault alone
};

inline std::vector<DirectoryFault> directory_faults() {
  const std::string readme = "lib/app/readme.txt";
  const auto central_extra = [readme](std::string extra) {
    return [readme, extra](std::vector<ZipItem>& items) { item_named(items, readme).central_extra = extra; };
  };
  const std::string unreadable = "the package is no zip file that can be read: ";
  const std::string central = "the central directory entry of " + readme + " ";
  std::string bad_comment = "\x01";
  le32(bad_comment, 0x12345678);
  bad_comment += "other";
  std::string ntfs_short = std::string("\0\0\0\0\x01\x00\x18\x00", 8) + std::string(16, '\x11');
  const auto end_field = [](std::size_t offset, std::uint32_t value, bool wide) {
    return [offset, value, wide](std::string& bytes) {
      if (wide) put_le32(bytes, bytes.size() - 22 + offset, value);
      else put_le16(bytes, bytes.size() - 22 + offset, value);
    };
  };
  const std::string not_at_end = "the package does not end in its table of contents";
  return {
      {"an extended timestamp with flag bit 3", central_extra(extra_field(0x5455, std::string("\x08\x00\x00\x00\x60", 5))),
       nullptr,
       unreadable + central +
           "gives an extended timestamp with flags for times that do not exist in the extra field 0x5455, which "
           "another reader refuses"},
      {"an extended timestamp of another length than its flags",
       central_extra(extra_field(0x5455, std::string("\x01\x00\x00\x00\x60\x00\x00\x00\x60", 9))), nullptr,
       unreadable + central +
           "gives an extended timestamp whose length does not match its flags in the extra field 0x5455, which "
           "another reader refuses"},
      {"NTFS times cut short", central_extra(extra_field(0x000a, ntfs_short)), nullptr,
       unreadable + central + "gives NTFS times of another length than 32 bytes in the extra field 0x000a, which "
                              "another reader refuses"},
      {"a Unicode path with another CRC", central_extra(extra_field(0x7075, bad_comment)), nullptr,
       unreadable + central +
           "gives a Unicode path in the extra field 0x7075, which would make it another entry than the one read"},
      {"a Unicode comment with another CRC", central_extra(extra_field(0x6375, bad_comment)), nullptr,
       unreadable + central +
           "gives a Unicode comment in the extra field 0x6375, which would make it another entry than the one read"},
      {"an AES field cut short", central_extra(extra_field(0x9901, std::string("\x02\x00\x41\x45\x03", 5))), nullptr,
       unreadable + central + "holds the extra field 0x9901, which is not read"},
      {"zip64 sizes of the wrong length",
       [readme](std::vector<ZipItem>& items) {
         // A field too short for the size it must give, with another field behind it to read on into.
         item_named(items, readme).central_extra =
             extra_field(0x0001, std::string(4, '\0')) + extra_field(0x5855, std::string(8, '\x22'));
       },
       [readme](std::string& bytes) { put_le32(bytes, central_record_of(bytes, readme) + 24, 0xFFFFFFFF); },
       unreadable + "zip64 archives are not read"},
      {"a local-header offset one byte high", nullptr,
       [readme](std::string& bytes) {
         const std::size_t at = central_record_of(bytes, readme) + 42;
         put_le32(bytes, at, get_le32(bytes, at) + 1);
       },
       unreadable + "the local header of " + readme + " cannot be read"},
      {"an entry count one too high", nullptr,
       [](std::string& bytes) {
         const std::size_t end = bytes.size() - 22;
         put_le16(bytes, end + 8, get_le16(bytes, end + 8) + 1);
         put_le16(bytes, end + 10, get_le16(bytes, end + 10) + 1);
       },
       ""},
      {"a comment length past the end", nullptr, end_field(20, 1, false), not_at_end},
      {"disk number 1", nullptr, end_field(4, 1, false), not_at_end},
      {"a directory offset one byte low", nullptr,
       [](std::string& bytes) { put_le32(bytes, bytes.size() - 22 + 16, get_le32(bytes, bytes.size() - 22 + 16) - 1); },
       not_at_end},
  };
}

// Every package of the table.
inline std::vector<PackageCase> package_table() {
  std::vector<PackageCase> table;
  // Genuine packages, as the framework's packer may write them.
  table.push_back({"genuine", good_package(kV), "", FrameworkReading::Same});
  {
    std::vector<ZipItem> items = items_with_icon(std::string(300, '\x7f'));
    for (ZipItem& item : items) {
      if (item.name.ends_with('/')) continue;
      item.deflate = true;
      item.descriptor = ZipItem::Descriptor{};
    }
    table.push_back({"genuine, deflated with data descriptors and a setup.ico", build_zip(items), "",
                     FrameworkReading::Same});
  }
  {
    std::vector<ZipItem> items = package_items(kV);
    const std::string ntfs = extra_field(0x000a, std::string("\0\0\0\0\x01\x00\x18\x00", 8) + std::string(24, '\x11'));
    const std::string all_times = extra_field(0x5455, std::string("\x07", 1) + std::string(12, '\x60'));
    const std::string central_times = extra_field(0x5455, std::string("\x07\x00\x00\x00\x60", 5));
    const std::string modified = extra_field(0x5455, std::string("\x01\x00\x00\x00\x60", 5));
    for (ZipItem& item : items) {
      item.local_extra = all_times + ntfs;
      item.central_extra = (item.deflate ? modified : central_times) + ntfs + extra_field(0x7875, std::string("\x01\x04\xe8\x03\x00\x00\x04\xe8\x03\x00\x00", 11));
    }
    table.push_back({"genuine, with times and owners", build_zip(items), "", FrameworkReading::Same});
  }

  // A data descriptor after readme.txt, whose CRC-32 is the value of a descriptor's signature: without
  // its signature it reads both as its own fields and as a signed descriptor. The check takes the
  // reading whose fields are the central directory's and after which the next record begins.
  const std::string readme = "lib/app/readme.txt";
  const auto described_readme = [&](bool signature, const std::function<void(std::vector<ZipItem>&)>& bend) {
    std::vector<ZipItem> items = package_items(kV);
    ZipItem& item = item_named(items, readme);
    item.data = with_crc32("hello", 0x08074b50);
    item.descriptor = ZipItem::Descriptor{signature};
    relist(items);
    if (bend) bend(items);
    return build_zip(items);
  };
  const std::string unreadable = "the package is no zip file that can be read: ";
  table.push_back({"genuine, a data descriptor without its signature whose CRC-32 is the signature's value",
                   described_readme(false, nullptr), "", FrameworkReading::Same});
  table.push_back({"genuine, a data descriptor with its signature whose CRC-32 is the signature's value",
                   described_readme(true, nullptr), "", FrameworkReading::Same});
  table.push_back({"a data descriptor that fits neither reading",
                   described_readme(false, [&](std::vector<ZipItem>& items) { item_named(items, readme).descriptor->size = 5; }),
                   unreadable + "the data descriptor of " + readme + " differs from the central directory",
                   FrameworkReading::Same});
  table.push_back({"a data descriptor whose fitting reading ends four bytes before the next record",
                   described_readme(false, [](std::vector<ZipItem>& items) { item_named(items, "lib/app/qt.conf").gap = "gap!"; }),
                   unreadable + "the records of the archive do not fill the space before its central directory: they "
                                "overlap, or bytes between them belong to no listed entry",
                   FrameworkReading::Same});

  // The hidden archive alone: the framework's reader still reads the real one, and the check refuses
  // the second end record all the same.
  const std::string second_end = "the package is no zip file that can be read: the archive holds a second end record at byte " +
                                 std::to_string(hidden_end_position()) +
                                 ", which a reader that searches from the end could read in place of this archive";
  table.push_back({"a hidden archive, the real directory sound", hiding_package(nullptr, nullptr), second_end,
                   FrameworkReading::Same});

  // Each fault alone, which both readers refuse, and with the hidden archive, which the framework's
  // reader then reads.
  for (const DirectoryFault& fault : directory_faults()) {
    std::vector<ZipItem> items = package_items(kV);
    if (fault.items) fault.items(items);
    std::string alone = build_zip(items);
    if (fault.bytes) fault.bytes(alone);
    const std::string count_text =
        "the package is no zip file that can be read: entry " + std::to_string(items.size()) +
        " of the central directory cannot be read";
    table.push_back({fault.name, alone, fault.refusal.empty() ? count_text : fault.refusal, FrameworkReading::Refused});
    const std::string with_hidden = hiding_package(fault.items, fault.bytes);
    // The end record's own faults are found before the archive is read; the others find the hidden
    // end record first.
    const bool end_fault = fault.refusal == "the package does not end in its table of contents";
    table.push_back({fault.name + ", with a hidden archive", with_hidden, end_fault ? fault.refusal : second_end,
                     FrameworkReading::Hidden});
  }
  return table;
}

}  // namespace pelorin::testing
