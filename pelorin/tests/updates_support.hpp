#pragma once
// Made-up update packages for the updater's tests: a zip writer whose every field can be bent, the
// package note, program files with or without the main-program mark, the list file that vouches for
// the other files, and an installation folder in the installer framework's layout.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "quelk_sys/file_check.hpp"
#include "quelk_sys/pe_file.hpp"
#include "quelk_sys_testing/pe_builder.hpp"
#include "updates/file_list.hpp"
#include "updates/framework.hpp"
#include "updates/release.hpp"
#include "updates/sha256.hpp"
#include "usage_test_folder.hpp"

namespace pelorin::testing {

// The release that the tests' feeds offer, and its package's file name.
inline const std::string kV = "6.8.0";
inline const quelk::Version kVersion{6, 8, 0};
inline const std::string kFile = "Vantorel.Pelorin-6.8.0-full.nupkg";

// `data` as a raw deflate stream; `flush` Z_FULL_FLUSH leaves it open, ended on a byte, with no
// reference to the bytes before it in what follows.
inline std::string deflate_raw(const std::string& data, int level = 9, int flush = Z_FINISH) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, flush);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct ZipItem {
  std::string name;
  std::string data;
  bool deflate = false;
  // Bent fields.
  std::optional<std::uint32_t> crc{};
  std::optional<std::uint32_t> size{};
  std::optional<std::string> local_name{};
  std::uint16_t flags = 0;
  std::optional<std::uint16_t> method{};
  std::string gap{};      // bytes before its local record
  bool unlisted = false;  // its local record is written, the central directory leaves it out
  // Local header fields that differ from the central directory's.
  std::optional<std::uint32_t> local_crc{};
  std::optional<std::uint32_t> local_packed_size{};
  std::optional<std::uint32_t> local_size{};
  std::optional<std::uint16_t> local_flags{};
  // A data descriptor after the data: flag 8 in both headers, zeros in the local header's CRC and
  // sizes (unless bent above), and these fields (the central directory's where not bent).
  struct Descriptor {
    bool signature = true;
    std::optional<std::uint32_t> crc{};
    std::optional<std::uint32_t> packed_size{};
    std::optional<std::uint32_t> size{};
  };
  std::optional<Descriptor> descriptor{};
  // The extra-field blocks of its central-directory entry and of its local header.
  std::string central_extra{};
  std::string local_extra{};
  // The packed data as given, in place of `data` packed here (with `crc` and `size` to match).
  std::optional<std::string> packed{};
};

// A deflated entry of `mebibytes` MiB of zeros, made without holding or packing them all: one MiB
// packed once and flushed in full, as many times as it takes, then an empty final block.
inline ZipItem zeros_item(std::string name, std::uint32_t mebibytes) {
  const std::string mebibyte(1u << 20, '\0');
  const std::string block = deflate_raw(mebibyte, 9, Z_FULL_FLUSH);
  const uLong block_crc = crc32(0, reinterpret_cast<const Bytef*>(mebibyte.data()), static_cast<uInt>(mebibyte.size()));
  ZipItem item{std::move(name), "", true};
  item.packed = std::string();
  item.packed->reserve(block.size() * mebibytes + 2);
  uLong crc = crc32(0, nullptr, 0);
  for (std::uint32_t i = 0; i < mebibytes; ++i) {
    *item.packed += block;
    crc = crc32_combine(crc, block_crc, static_cast<z_off_t>(mebibyte.size()));
  }
  *item.packed += std::string("\x03\x00", 2);
  item.crc = static_cast<std::uint32_t>(crc);
  item.size = mebibytes << 20;
  return item;
}

struct ZipLayout {
  std::string prefix{};  // bytes before the archive
  std::string suffix{};  // bytes after the end record
  std::string comment{};
  std::optional<std::uint16_t> total{};  // the end record's count
};

inline void le16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void le32(std::string& s, std::uint32_t v) {
  le16(s, v & 0xFFFF);
  le16(s, v >> 16);
}

// One extra field: its id, its length and its data.
inline std::string extra_field(std::uint16_t id, const std::string& data) {
  std::string out;
  le16(out, id);
  le16(out, static_cast<std::uint32_t>(data.size()));
  return out + data;
}

// `data` followed by the four bytes that give the whole the CRC-32 `wanted`: the CRC's register is
// walked back from the wanted value through the table (whose entries differ in their top byte) to
// where those four bytes must take it from the register after `data`.
inline std::string with_crc32(std::string data, std::uint32_t wanted) {
  std::uint32_t table[256];
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  std::uint32_t state = ~wanted;
  for (int step = 0; step < 4; ++step) {
    std::uint32_t i = 0;
    while (table[i] >> 24 != state >> 24) ++i;
    state = ((state ^ table[i]) << 8) | i;
  }
  const auto crc_of = [](const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  };
  le32(data, state ^ ~crc_of(data));
  if (crc_of(data) != wanted) throw std::logic_error("the four bytes did not give the wanted CRC-32");
  return data;
}

// The item of that name. A name that is not there fails the test that asks for it, rather than
// standing in another item.
template <class Items>
auto& item_named(Items& items, std::string_view name) {
  for (auto& item : items)
    if (item.name == name) return item;
  throw std::invalid_argument("no item is named " + std::string(name));
}

// An Info-ZIP Unicode Path field that names `other` for an entry whose header names `name`.
inline std::string unicode_path_field(const std::string& name, const std::string& other) {
  std::string data = "\x01";
  le32(data, static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()))));
  return extra_field(0x7075, data + other);
}

inline std::string build_zip(const std::vector<ZipItem>& items, const ZipLayout& layout = {}) {
  std::string body, central;
  for (const ZipItem& item : items) {
    const std::string packed = item.packed ? *item.packed : item.deflate ? deflate_raw(item.data) : item.data;
    const std::uint32_t crc = item.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size()))));
    const std::uint32_t size = item.size.value_or(static_cast<std::uint32_t>(item.data.size()));
    const std::uint16_t method = item.method.value_or(item.deflate ? 8 : 0);
    const std::uint16_t flags = static_cast<std::uint16_t>(item.flags | (item.descriptor ? 0x0008 : 0));
    const std::uint32_t packed_size = static_cast<std::uint32_t>(packed.size());
    body += item.gap;
    const std::uint32_t offset = static_cast<std::uint32_t>(body.size());
    const std::string& local_name = item.local_name ? *item.local_name : item.name;
    le32(body, 0x04034b50);
    le16(body, 20);
    le16(body, item.local_flags.value_or(flags));
    le16(body, method);
    le32(body, 0);
    le32(body, item.local_crc.value_or(item.descriptor ? 0 : crc));
    le32(body, item.local_packed_size.value_or(item.descriptor ? 0 : packed_size));
    le32(body, item.local_size.value_or(item.descriptor ? 0 : size));
    le16(body, static_cast<std::uint32_t>(local_name.size()));
    le16(body, static_cast<std::uint32_t>(item.local_extra.size()));
    body += local_name;
    body += item.local_extra;
    body += packed;
    if (item.descriptor) {
      if (item.descriptor->signature) le32(body, 0x08074b50);
      le32(body, item.descriptor->crc.value_or(crc));
      le32(body, item.descriptor->packed_size.value_or(packed_size));
      le32(body, item.descriptor->size.value_or(size));
    }
    if (item.unlisted) continue;
    le32(central, 0x02014b50);
    le16(central, 20);
    le16(central, 20);
    le16(central, flags);
    le16(central, method);
    le32(central, 0);
    le32(central, crc);
    le32(central, static_cast<std::uint32_t>(packed.size()));
    le32(central, size);
    le16(central, static_cast<std::uint32_t>(item.name.size()));
    le16(central, static_cast<std::uint32_t>(item.central_extra.size()));
    le16(central, 0);
    le16(central, 0);
    le16(central, 0);
    le32(central, 0);
    le32(central, offset);
    central += item.name;
    central += item.central_extra;
  }
  std::string out = layout.prefix + body + central;
  le32(out, 0x06054b50);
  le16(out, 0);
  le16(out, 0);
  std::uint16_t listed = 0;
  for (const ZipItem& item : items) listed += item.unlisted ? 0 : 1;
  const std::uint16_t total = layout.total.value_or(listed);
  le16(out, total);
  le16(out, total);
  le32(out, static_cast<std::uint32_t>(central.size()));
  le32(out, static_cast<std::uint32_t>(body.size()));
  le16(out, static_cast<std::uint32_t>(layout.comment.size()));
  out += layout.comment;
  out += layout.suffix;
  return out;
}

inline std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A note with the fields the app requires; `fields` replaces or adds fields (an empty optional drops one).
inline std::string note_xml(const std::string& version,
                            const std::vector<std::pair<std::string, std::optional<std::string>>>& fields = {}) {
  std::vector<std::pair<std::string, std::optional<std::string>>> all = {
      {"id", "Vantorel.Pelorin"}, {"version", version}, {"title", "Pelorin"}, {"authors", "Vantorel"},
      {"mainExe", "pelorin.exe"}, {"shortcutAumid", "velopack.Vantorel.Pelorin"}, {"channel", "win"}};
  for (const auto& [name, value] : fields) {
    bool replaced = false;
    for (auto& f : all)
      if (f.first == name) {
        f.second = value;
        replaced = true;
      }
    if (!replaced) all.emplace_back(name, value);
  }
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package xmlns=\"http://schemas.microsoft.com/packaging/2010/07/nuspec.xsd\">\n  <metadata>\n";
  for (const auto& [name, value] : all)
    if (value) xml += "    <" + name + ">" + *value + "</" + name + ">\n";
  xml += "  </metadata>\n</package>\n";
  return xml;
}

// A made-up program file: a version resource and, for the main program, the main-program mark.
inline std::string program_file(std::optional<quelk::FileVersion> version, bool mark, std::size_t padding = 0) {
  using namespace quelk::testing;
  PeRecipe recipe;
  if (version) {
    recipe.sections.push_back({0x1000, version_resource_section(0x1000, version_info_block(version->major, version->minor,
                                                                                            version->build, version->revision))});
    recipe.resource_rva = 0x1000;
  }
  Bytes code(64 + padding, 0x90);
  if (mark) {
    const auto m = quelk::main_program_mark();
    code.insert(code.begin() + 8, m.begin(), m.end());
  }
  recipe.sections.push_back({0x4000, code});
  const Bytes b = build_pe(recipe);
  return std::string(b.begin(), b.end());
}

inline std::string main_program(const std::string& version_text, bool mark = true) {
  const auto v = quelk::Version::parse(version_text).value();
  return program_file(quelk::FileVersion{static_cast<std::uint16_t>(v.major), static_cast<std::uint16_t>(v.minor),
                                         static_cast<std::uint16_t>(v.patch), 0},
                      mark);
}
inline std::string helper_program() { return program_file(quelk::FileVersion{1, 2, 161, 0}, false); }

// A program file that carries `text` as its list of files, and the file version `version` with
// revision 0 (the release's, as the deploy step writes it; none: no version resource).
inline std::string file_list_program(const std::string& text, std::optional<std::string> version = kV) {
  using namespace quelk::testing;
  std::vector<ResourceRecipe> resources = {{kFileListResourceType, Bytes(text.begin(), text.end())}};
  if (version) {
    const auto v = quelk::Version::parse(*version).value();
    resources.push_back({16, version_info_block(static_cast<std::uint16_t>(v.major), static_cast<std::uint16_t>(v.minor),
                                                static_cast<std::uint16_t>(v.patch), 0)});
  }
  PeRecipe recipe;
  recipe.sections.push_back({0x1000, resource_section(0x1000, resources)});
  recipe.resource_rva = 0x1000;
  recipe.sections.push_back({0x4000, Bytes(64, 0x90)});
  const Bytes b = build_pe(recipe);
  return std::string(b.begin(), b.end());
}

// The list of the files under lib/app/ of `items` that need one, as the deploy step writes it.
inline std::string file_list_text(const std::vector<ZipItem>& items) {
  std::map<std::string, std::string> lines;
  for (const ZipItem& item : items) {
    const std::string_view rest = std::string_view(item.name).substr(std::min(item.name.size(), kAppFolder.size()));
    if (!item.name.starts_with(kAppFolder) || rest.empty() || rest.ends_with('/')) continue;
    if (needs_listing(rest)) lines.emplace(rest, ascii_lower(sha256_hex(item.data)));
  }
  std::string text;
  for (const auto& [path, digest] : lines) text += digest + "  " + path + "\n";
  return text;
}

// The items with their list file (the last item) written again for their files as they now are.
inline void relist(std::vector<ZipItem>& items, const std::string& version = kV) {
  items.back().data = file_list_program(file_list_text(items), version);
}

// The items of a package that passes every check; the list file comes last.
inline std::vector<ZipItem> package_items(const std::string& version) {
  std::vector<ZipItem> items = {
      {"[Content_Types].xml", "<Types/>"},
      {"_rels/", ""},
      {"_rels/.rels", "<Relationships/>"},
      {"Vantorel.Pelorin.nuspec", note_xml(version), true},
      {"lib/", ""},
      {"lib/app/", ""},
      {"lib/app/pelorin.exe", main_program(version), true},
      {"lib/app/Squirrel.exe", helper_program(), true},
      {"lib/app/sq.version", note_xml(version)},
      {"lib/app/helper.dll", program_file(quelk::FileVersion{1, 0, 0, 0}, false)},
      {"lib/app/readme.txt", "hello"},
      {"lib/app/qt.conf", "[Paths]\nPrefix = .\nPlugins = plugins\nQmlImports = qml\n"},
      {"lib/app/qml/QtQuick/Shapes/qmldir", "module QtQuick.Shapes\nplugin qmlshapesplugin\n"},
      {"lib/app/qml/QtQuick/Shapes/Shape.qml", "import QtQuick\nItem {}\n"},
  };
  items.push_back({std::string(kFileListPath), file_list_program(file_list_text(items), version), true});
  return items;
}
inline std::string good_package(const std::string& version) { return build_zip(package_items(version)); }

// An installation in the framework's layout under `root`, running `version`.
inline void make_installation(const std::filesystem::path& root, const std::string& version) {
  std::filesystem::create_directories(root / "current");
  std::filesystem::create_directories(root / "packages");
  std::ofstream(root / "Update.exe", std::ios::binary) << "stub";
  std::ofstream(root / "current" / "sq.version", std::ios::binary) << note_xml(version);
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A package as the updater leaves it kept in the packages folder: the file and its record.
inline void keep_package(const std::filesystem::path& packages, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(packages);
  write_file(packages / name, bytes);
  (void)write_kept_record(packages, {name, bytes.size(), sha256_hex(bytes)});
}

// A feed of one full release of the package.
inline std::string feed_for(const std::string& version, const std::string& file_name, const std::string& bytes) {
  return R"({"Assets":[{"PackageId":"Vantorel.Pelorin","Version":")" + version + R"(","Type":"Full","FileName":")" +
         file_name + R"(","SHA1":"","SHA256":")" + sha256_hex(bytes) + R"(","Size":)" + std::to_string(bytes.size()) +
         "}]}";
}

// Signature checks that answer by the unpacked file's extension, and the running program's own.
class ScriptedChecks final : public quelk::FileChecks {
 public:
  quelk::Result<quelk::Signature, quelk::FileCheckError> check_signature(const std::filesystem::path& file) override {
    std::lock_guard lock(mutex);
    checked.push_back(file);
    if (during_check) during_check(file);
    const std::string ext = file.extension().string();
    if (auto it = by_extension.find(ext); it != by_extension.end()) return it->second;
    return quelk::Signature{quelk::NotSigned{}};
  }
  quelk::Result<quelk::Signature, quelk::FileCheckError> check_own_signature() override { return own; }

  std::mutex mutex;
  quelk::Result<quelk::Signature, quelk::FileCheckError> own = quelk::Signature{quelk::NotSigned{}};
  std::map<std::string, quelk::Result<quelk::Signature, quelk::FileCheckError>> by_extension;
  std::vector<std::filesystem::path> checked;
  std::function<void(const std::filesystem::path&)> during_check;  // runs inside each check
};

inline quelk::Signature signed_by(const std::string& name) {
  quelk::Signer s;
  s.common_name = name;
  s.organisation = name;
  return quelk::Signed{s};
}

class RecordingStarter final : public ProcessStarter {
 public:
  quelk::Status<std::string> start(const std::filesystem::path& program, const std::vector<std::string>& args) override {
    calls.emplace_back(program, args);
    if (refuse) return quelk::err(std::string("the program could not be started"));
    return quelk::Unit{};
  }
  std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> calls;
  bool refuse = false;
};

// A test folder with an installation running 6.7.5 under "install", a feed folder "feed" and a
// temporary folder "tmp"; unsigned test files are let through while it lives.
class InstallationFolder : public TestFolder {
 protected:
  void SetUp() override {
    TestFolder::SetUp();
    root = dir / "install";
    make_installation(root, "6.7.5");
    std::filesystem::create_directories(dir / "feed");
    std::filesystem::create_directories(dir / "tmp");
    quelk::allow_unsigned_program_to_accept_files(true);
  }
  void TearDown() override {
    quelk::allow_unsigned_program_to_accept_files(false);
    TestFolder::TearDown();
  }
  std::filesystem::path root;
};

}  // namespace pelorin::testing
