// Reads a YAML file through libyaml's event parser into a Value tree;
// mappings become objects, sequences arrays, and every scalar a text.
#include <yaml.h>

#include <cstdio>
#include <memory>

#include "textfsm/corpus/value.h"

namespace textfsm::corpus {
namespace {

// Pulls libyaml events one at a time and recurses once per nested collection, so the call stack
// mirrors the nesting of the YAML.
class Parser {
 public:
  // The stream stays the caller's: it must remain open while the parser is in use, and deleting
  // the parser does not close it.
  explicit Parser(std::FILE* file) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_file(&parser_, file);
  }
  ~Parser() { yaml_parser_delete(&parser_); }
  // A copy would share libyaml's buffers, and both destructors would free them.
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Reads the first document; false on a syntax error.
  bool Document(Value* root) {
    bool have_root = false;
    for (;;) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser_, &event)) return false;
      // Kept aside because yaml_event_delete wipes the event before the type is tested again
      // below.
      const yaml_event_type_t type = event.type;
      bool ok = true;
      if (type == YAML_SCALAR_EVENT || type == YAML_SEQUENCE_START_EVENT ||
          type == YAML_MAPPING_START_EVENT) {
        ok = !have_root && readNode(&event, root);
        have_root = true;
      }
      yaml_event_delete(&event);
      if (!ok) return false;
      // Reading stops at the end of the first document. An empty file gets to the stream end with
      // no root and so counts as a failure.
      if (type == YAML_DOCUMENT_END_EVENT || type == YAML_STREAM_END_EVENT) return have_root;
    }
  }

 private:
  // Builds the node that event starts; the caller deletes event.
  bool readNode(yaml_event_t* event, Value* value) {
    if (event->type == YAML_SCALAR_EVENT) {
      value->kind = Value::Kind::kScalar;
      // The length is passed because a scalar may contain NUL bytes.
      value->text.assign(reinterpret_cast<const char*>(event->data.scalar.value),
                         event->data.scalar.length);
      return true;
    }
    const bool mapping = event->type == YAML_MAPPING_START_EVENT;
    value->kind = mapping ? Value::Kind::kObject : Value::Kind::kArray;
    // A nested collection's end event is consumed by its own recursive call, so an end event seen
    // in this loop closes this level.
    const yaml_event_type_t end = mapping ? YAML_MAPPING_END_EVENT : YAML_SEQUENCE_END_EVENT;
    for (;;) {
      yaml_event_t child;
      if (!yaml_parser_parse(&parser_, &child)) return false;
      if (child.type == end) {
        yaml_event_delete(&child);
        return true;
      }
      Value node;
      // An alias is none of these three, so a file that uses one is refused.
      bool ok = child.type == YAML_SCALAR_EVENT || child.type == YAML_SEQUENCE_START_EVENT ||
                child.type == YAML_MAPPING_START_EVENT;
      ok = ok && readNode(&child, &node);
      // Deleted before ok is tested, so that the failing path frees the event too; the text was
      // already copied into node.
      yaml_event_delete(&child);
      if (!ok) return false;
      if (!mapping) {
        value->items.push_back(std::move(node));
        continue;
      }
      yaml_event_t next;
      if (!yaml_parser_parse(&parser_, &next)) return false;
      Value member;
      ok = next.type == YAML_SCALAR_EVENT || next.type == YAML_SEQUENCE_START_EVENT ||
           next.type == YAML_MAPPING_START_EVENT;
      ok = ok && readNode(&next, &member);
      yaml_event_delete(&next);
      if (!ok) return false;
      // In a mapping, events come as key, then value: node was the key and member is what belongs
      // to it.
      value->members.push_back({std::move(node.text), std::move(member)});
    }
  }

  yaml_parser_t parser_;
};

}  // namespace

platform::Result<Value> ReadParsedSample(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return platform::Status::Errorf("cannot open %s", path.c_str());
  Value root;
  // The temporary Parser is gone once this condition is evaluated, well before file closes the
  // stream.
  if (!Parser(file.get()).Document(&root)) {
    return platform::Status::Errorf("bad YAML in %s", path.c_str());
  }
  // A root that is a scalar or a sequence has no members and ends in the error below. If the key
  // occurs twice, the first one is returned.
  for (auto& [key, value] : root.members) {
    if (key == "parsed_sample") return std::move(value);
  }
  return platform::Status::Errorf("no parsed_sample in %s", path.c_str());
}

}  // namespace textfsm::corpus
