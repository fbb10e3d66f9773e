#include "quadrel/records.h"

#include <variant>

#include "platform/json/json.h"

namespace quadrel {
namespace {

// A list item or map text may be null (textfsm::kNullEntry).
void appendEntry(std::string* out, const std::string& text) {
  if (textfsm::IsNullEntry(text)) {
    out->append("null");
  } else {
    platform::json::AppendString(out, text);
  }
}

void appendTextMap(std::string* out, const textfsm::TextMap& map) {
  platform::json::AppendObject(out, map, appendEntry);
}

struct ValueWriter {
  std::string* out;
  void operator()(const std::string& text) const { platform::json::AppendString(out, text); }
  void operator()(const std::vector<std::string>& list) const {
    platform::json::AppendArray(out, list, appendEntry);
  }
  void operator()(const textfsm::TextMap& map) const { appendTextMap(out, map); }
  void operator()(const std::vector<textfsm::TextMap>& maps) const {
    platform::json::AppendArray(out, maps, appendTextMap);
  }
};

void appendValue(std::string* out, const textfsm::ValueData& value) {
  std::visit(ValueWriter{out}, value);
}

void appendRecord(std::string* out, const textfsm::Record& record) {
  platform::json::AppendObject(out, record, appendValue);
}

}  // namespace

std::string RecordsJson(const std::vector<textfsm::Record>& records) {
  std::string out;
  platform::json::AppendArray(&out, records, appendRecord);
  return out;
}

namespace {

void appendText(std::string* out, textfsm::RecordStore::Text text) {
  if (text.data() == nullptr) {
    out->append("null");
  } else {
    platform::json::AppendString(out, text);
  }
}

}  // namespace

bool WriteRecordsJson(const textfsm::RecordStore& store, std::string* out,
                      const std::function<bool(std::string*)>& flush) {
  using textfsm::ValueKind;
  const auto& columns = store.columns();
  // "{"NAME": or ,"NAME": before each cell, and the same for map keys.
  std::vector<std::string> prefixes;
  std::vector<std::vector<std::string>> key_prefixes;
  for (size_t c = 0; c < columns.size(); ++c) {
    prefixes.push_back((c == 0 ? "{" : ",") + platform::json::Quote(columns[c].name) + ":");
    std::vector<std::string> keys;
    for (size_t k = 0; k < columns[c].keys.size(); ++k) {
      keys.push_back((k == 0 ? "{" : ",") + platform::json::Quote(columns[c].keys[k]) + ":");
    }
    key_prefixes.push_back(std::move(keys));
  }
  const auto append_map = [&](size_t c, const textfsm::RecordStore::Cell& cell, size_t i) {
    if (key_prefixes[c].empty()) {
      out->append("{}");
      return;
    }
    for (size_t k = 0; k < key_prefixes[c].size(); ++k) {
      out->append(key_prefixes[c][k]);
      appendText(out, store.map_text(c, cell, i, k));
    }
    out->push_back('}');
  };
  out->push_back('[');
  for (size_t r = 0; r < store.size(); ++r) {
    if (r > 0) out->push_back(',');
    if (columns.empty()) out->append("{");
    for (size_t c = 0; c < columns.size(); ++c) {
      out->append(prefixes[c]);
      const textfsm::RecordStore::Cell& cell = store.cell(r, c);
      switch (columns[c].kind) {
        case ValueKind::kText: appendText(out, store.text(cell)); break;
        case ValueKind::kTextList:
          out->push_back('[');
          for (size_t i = 0; i < cell.count; ++i) {
            if (i > 0) out->push_back(',');
            appendText(out, store.item(c, cell, i));
            if (out->size() >= kRecordsPiece && !flush(out)) return false;
          }
          out->push_back(']');
          break;
        case ValueKind::kMap:
          if (cell.count == 0) {
            out->append("{}");
          } else {
            append_map(c, cell, 0);
          }
          break;
        case ValueKind::kMapList:
          out->push_back('[');
          for (size_t i = 0; i < cell.count; ++i) {
            if (i > 0) out->push_back(',');
            append_map(c, cell, i);
            if (out->size() >= kRecordsPiece && !flush(out)) return false;
          }
          out->push_back(']');
          break;
      }
    }
    out->push_back('}');
    if (out->size() >= kRecordsPiece && !flush(out)) return false;
  }
  out->push_back(']');
  return true;
}

std::string RecordsJson(const textfsm::RecordStore& store) {
  std::string text;
  std::string piece;
  WriteRecordsJson(store, &piece, [&](std::string* out) {
    text.append(*out);
    out->clear();
    return true;
  });
  return text + piece;
}

}  // namespace quadrel
