/*
 * Carries the update source's side of the exchange with the installer framework, whose errors hold
 * only text. Each failure of the source is stored in the shared record before its text is
 * returned. from_framework later takes those details back, so the caller recovers the reason, OS
 * code and HTTP status. get_feed fetches and parses the feed and keeps the entries that pass their
 * checks. provide_package writes the package held in the shared record, and take_written_path then
 * reports that path and clears both.
 */
#include "updates/feed.hpp"

#include "quelk_core/json.hpp"
#include "updates/files.hpp"

namespace pelorin {

using quelk::err;

// Replaces any earlier details; only the latest failure of the source is kept.
void UpdateShared::store_failure(const UpdateFailure& failure) {
  std::lock_guard lock(mutex);
  last_failure = FailureDetails{failure.os_code, failure.reason, failure.http_status};
}

std::optional<std::filesystem::path> UpdateShared::take_written_path() {
  std::lock_guard lock(mutex);
  held.reset();
  auto path = std::move(written);
  written.reset();
  return path;
}

UpdateFailure from_framework(const FrameworkError& error, UpdateShared& shared, UpdateReason default_reason) {
  std::optional<FailureDetails> details;
  {
    std::lock_guard lock(shared.mutex);
    // Taken and cleared under one lock, so the details serve one framework error only, and a later
    // unrelated error falls back to the default reason.
    details = std::move(shared.last_failure);
    shared.last_failure.reset();
  }
  UpdateFailure f = UpdateFailure::make(error.text, default_reason);
  if (details) {
    f.os_code = details->os_code;
    f.reason = details->reason;
    f.http_status = details->http_status;
  }
  return f;
}

quelk::Result<std::vector<ReleaseEntry>, std::string> parse_feed(std::string_view text) {
  auto parsed = quelk::json::parse(text);
  if (!parsed) return err(parsed.error().text);
  const quelk::json::Value& top = *parsed;
  if (!top.is_object()) return err(std::string("the top-level value is not an object"));
  // A key named twice: the later value counts.
  auto last = [](const quelk::json::Value& object, std::string_view key) -> const quelk::json::Value* {
    const quelk::json::Value* found = nullptr;
    for (const auto& m : object.members)
      if (m.first == key) found = &m.second;
    return found;
  };
  std::vector<ReleaseEntry> out;
  const quelk::json::Value* assets = last(top, "Assets");
  // A feed without an "Assets" key is an empty list, not an error.
  if (!assets) return out;
  if (!assets->is_array()) return err(std::string("Assets is not an array"));
  std::size_t index = 0;
  for (const auto& item : assets->items) {
    const std::string where = "entry " + std::to_string(index++) + " of Assets";
    if (!item.is_object()) return err(where + " is not an object");
    ReleaseEntry e;
    const std::pair<std::string_view, std::string*> texts[] = {
        {"PackageId", &e.PackageId}, {"Version", &e.Version}, {"Type", &e.Type},
        {"FileName", &e.FileName},   {"SHA1", &e.SHA1},       {"SHA256", &e.SHA256},
        {"NotesMarkdown", &e.NotesMarkdown}, {"NotesHtml", &e.NotesHtml}};
    // An absent key leaves its field at the ReleaseEntry default; a present key of any other JSON
    // kind refuses the whole feed.
    for (const auto& [key, field] : texts) {
      if (const auto* v = last(item, key)) {
        if (!v->is_string()) return err(where + ": " + std::string(key) + " is not a string");
        *field = v->text;
      }
    }
    if (const auto* v = last(item, "Size")) {
      if (v->kind != quelk::json::Kind::Unsigned) return err(where + ": Size is not a whole number from 0 to 2^64-1");
      e.Size = v->uint;
    }
    out.push_back(std::move(e));
  }
  return out;
}

quelk::Result<std::string, UpdateFailure> FeedSource::fetch(std::string_view file_name, std::uint64_t limit,
                                                            std::uint64_t time_limit_seconds,
                                                            const std::atomic<bool>& stop) {
  auto wrap = [](quelk::Result<std::string, net::TransferFailure> r) -> quelk::Result<std::string, UpdateFailure> {
    if (!r) return err(UpdateFailure::from_transfer(std::move(r).error()));
    return std::move(r).value();
  };
  // A folder origin takes no time limit; only the website path passes time_limit_seconds on.
  if (const auto* folder = std::get_if<FolderOrigin>(&origin_))
    return wrap(net::read_local_file(folder->folder, file_name, limit, stop));
  const auto& site = std::get<WebsiteOrigin>(origin_);
  auto base = net::check_feed_address(site.base);
  if (!base) return err(UpdateFailure::from_transfer(std::move(base).error()));
  if (!site.agent) return err(UpdateFailure::make("no HTTPS agent was made", UpdateReason::Other));
  return wrap(net::fetch_file(*site.agent, *base + "/" + std::string(file_name), limit, time_limit_seconds, stop));
}

quelk::Result<std::vector<ReleaseEntry>, FrameworkError> FeedSource::get_feed() {
  // The feed fetch gets a stop flag that is never set, so only the size and time limits end it.
  const std::atomic<bool> never{false};
  auto failed = [&](UpdateFailure f) -> quelk::Result<std::vector<ReleaseEntry>, FrameworkError> {
    // A Mismatch while fetching the feed is reported as an unreadable list, with its OS code and
    // HTTP status dropped.
    if (f.why() == UpdateReason::Mismatch) {
      f.reason = static_cast<std::uint16_t>(UpdateReason::ListUnreadable);
      f.os_code.reset();
      f.http_status = 0;
    }
    shared_->store_failure(f);
    return err(FrameworkError{f.text});
  };
  auto text = fetch(kFeedFileName, kMaxFeedSize, kFeedTimeLimitSeconds, never);
  if (!text) return failed(std::move(text).error());
  if (!is_utf8(*text))
    return failed(UpdateFailure::make("the list of releases is not text in UTF-8", UpdateReason::ListUnreadable));
  auto entries = parse_feed(*text);
  if (!entries)
    return failed(UpdateFailure::make("the list of releases cannot be read: " + entries.error(), UpdateReason::ListUnreadable));
  std::vector<ReleaseEntry> kept;
  // Entries that fail check_release_entry are dropped without an error; the rest keep feed order.
  for (auto& e : *entries)
    if (check_release_entry(e)) kept.push_back(std::move(e));
  return kept;
}

quelk::Status<FrameworkError> FeedSource::provide_package(const ReleaseEntry& entry, const std::filesystem::path& path) {
  std::optional<HeldPackage> package;
  {
    std::lock_guard lock(shared_->mutex);
    // Only a held package whose file name matches the entry's exactly is taken; one of another
    // name stays held.
    if (shared_->held && shared_->held->file_name == entry.FileName) {
      package = std::move(shared_->held);
      shared_->held.reset();
    }
    // Recorded before the bytes are written, so the path stays set even when the write below
    // fails.
    if (package) shared_->written = path;
  }
  UpdateFailure failure;
  // The package was moved out on an earlier call, so a second call for the same file lands here
  // with the Publisher reason.
  if (!package) {
    failure = UpdateFailure::make("no package that has passed its checks is held for " + entry.FileName,
                                  UpdateReason::Publisher);
  } else {
    auto wrote = write_whole_file(path, package->bytes);
    if (wrote) return quelk::Unit{};
    failure = UpdateFailure::make(entry.FileName + " was not written to " + path_text(path) + ": " + wrote.error().text,
                                  UpdateReason::NotKept);
  }
  shared_->store_failure(failure);
  return err(FrameworkError{failure.text});
}

}  // namespace pelorin
