// The parser runs through a libxml2 parser context of its own for every
// document, with three changes to the stock behaviour:
//
// * Errors go to a structured handler on the context that keeps the first
//   one for the Status text; libxml2 prints nothing. A thread-local silent
//   handler also catches errors raised outside a context (encoding
//   conversion, XPath).
// * A document type declaration stops the parser as soon as it is seen,
//   before any internal subset is read. With no DTD there are no entity
//   declarations, so no entity can be expanded, recursive or huge, and a
//   reference to an undeclared one is a well-formedness error.
// * Network access is off and no external DTD is loaded.
//
// ParseEvents uses the push parser instead, so that it can stop before a
// long run of base64 text, let the handler take it, and go on after it: the
// decoder that takes such text checks every character anyway, and the
// parser's own scan of it would cost as much again. The pull parser stays
// the reference for verdicts and reads documents too large to push.
//
// xmlInitParser runs once for the process, since parses run on several
// threads at once.
#include "platform/xml/xml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace platform::xml {
namespace {

void ignoreError(void*, xmlErrorPtr) {}
void ignoreGenericError(void*, const char*, ...) {}

// Once per process: the library's global set-up. Once per thread: the
// thread's fallback error handler (libxml2 keeps it per thread).
void prepareLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  thread_local bool silenced = false;
  if (!silenced) {
    xmlSetStructuredErrorFunc(nullptr, ignoreError);
    xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    silenced = true;
  }
}

struct ParseState {
  bool saw_doc_type = false;
  bool saw_error = false;
  bool out_of_memory = false;
  std::string message;
  int line = 0;
};

ParseState* stateOf(void* user_data) {
  return static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(user_data)->_private);
}

void record(ParseState* state, xmlErrorPtr error) {
  if (error != nullptr && error->code == XML_ERR_NO_MEMORY) state->out_of_memory = true;
  if (error == nullptr || error->level < XML_ERR_ERROR || state->saw_error) return;
  state->saw_error = true;
  state->line = error->line;
  // Some messages run over several lines; the text is kept on one, a line
  // break read as a space.
  std::string_view text = error->message != nullptr ? error->message : "unknown error";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  state->message.clear();
  try {
    for (char c : text) {
      if (c == '\r' || c == '\n') {
        if (!state->message.empty() && state->message.back() != ' ') state->message.push_back(' ');
      } else {
        state->message.push_back(c);
      }
    }
  } catch (const std::bad_alloc&) {  // must not unwind through libxml2
    state->out_of_memory = true;
  }
}

void recordError(void* user_data, xmlErrorPtr error) { record(stateOf(user_data), error); }

// The pull parser takes a NUL byte after the root element for the end of
// the text and stops there without a word; the push parser, rightly, calls
// it extra content. Once a pull parse has read a document whole, this gives
// it the push parser's verdict when bytes are left over.
void refuseTrailingBytes(xmlParserCtxtPtr ctxt, ParseState* state) {
  xmlParserInputPtr input = ctxt->input;
  if (state->saw_error || state->saw_doc_type || !ctxt->wellFormed || input == nullptr ||
      input->cur == nullptr || input->cur >= input->end) {
    return;
  }
  state->saw_error = true;
  state->line = input->line;
  state->message = "Extra content at the end of the document";
}

void refuseDocType(void* user_data, const xmlChar*, const xmlChar*, const xmlChar*) {
  stateOf(user_data)->saw_doc_type = true;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(user_data));
}

struct ContextDeleter {
  void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};
struct XPathContextDeleter {
  void operator()(xmlXPathContextPtr ctxt) const { xmlXPathFreeContext(ctxt); }
};
struct XPathObjectDeleter {
  void operator()(xmlXPathObjectPtr object) const { xmlXPathFreeObject(object); }
};

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// One XPath context per thread, reused by every query on that thread:
// making a context registers the whole XPath function library, which costs
// more than a typical query. Its namespace bindings are registered again
// only when they differ from the last query's.
struct ThreadXPathContext {
  std::unique_ptr<xmlXPathContext, XPathContextDeleter> ctxt;
  Bindings bindings;
  bool bound = false;
};

Result<xmlXPathContextPtr> threadContext(xmlDocPtr doc, const Bindings& bindings) {
  thread_local ThreadXPathContext cache;
  if (cache.ctxt == nullptr) {
    cache.ctxt.reset(xmlXPathNewContext(doc));
    if (cache.ctxt == nullptr) return Status::Error("XPath context could not be created");
    cache.ctxt->error = ignoreError;
  }
  xmlXPathContextPtr ctxt = cache.ctxt.get();
  if (!cache.bound || cache.bindings != bindings) {
    xmlXPathRegisteredNsCleanup(ctxt);
    cache.bound = false;
    for (const auto& [prefix, uri] : bindings) {
      if (xmlXPathRegisterNs(ctxt, reinterpret_cast<const xmlChar*>(prefix.c_str()),
                             reinterpret_cast<const xmlChar*>(uri.c_str())) != 0) {
        return Status::Errorf("XPath namespace binding failed for prefix %s", prefix.c_str());
      }
    }
    cache.bindings = bindings;
    cache.bound = true;
  }
  // The state a fresh context starts from.
  ctxt->doc = doc;
  ctxt->node = nullptr;
  ctxt->contextSize = -1;
  ctxt->proximityPosition = -1;
  return ctxt;
}

}  // namespace

struct XPath::Impl {
  xmlXPathCompExprPtr compiled = nullptr;
  ~Impl() {
    if (compiled != nullptr) xmlXPathFreeCompExpr(compiled);
  }
};

XPath::XPath(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XPath::XPath(XPath&&) noexcept = default;
XPath& XPath::operator=(XPath&&) noexcept = default;
XPath::~XPath() = default;

Result<XPath> XPath::Compile(std::string_view expression) {
  prepareLibrary();
  std::string text(expression);
  auto impl = std::make_unique<Impl>();
  impl->compiled = xmlXPathCompile(reinterpret_cast<const xmlChar*>(text.c_str()));
  if (impl->compiled == nullptr) {
    return Status::Errorf("invalid XPath expression: %s", text.c_str());
  }
  return XPath(std::move(impl));
}

struct Document::Impl {
  xmlDocPtr doc = nullptr;
  ~Impl() {
    if (doc != nullptr) xmlFreeDoc(doc);
  }
};

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::~Document() = default;

Result<std::unique_ptr<Document>> Document::Parse(std::string_view text) {
  prepareLibrary();
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    return Status::Error("XML document too large");
  }
  std::unique_ptr<xmlParserCtxt, ContextDeleter> ctxt(xmlNewParserCtxt());
  if (ctxt == nullptr) return Status::Error("XML parser could not be created");
  ParseState state;
  ctxt->_private = &state;
  ctxt->sax->serror = recordError;
  ctxt->sax->internalSubset = refuseDocType;

  auto impl = std::make_unique<Impl>();
  impl->doc = xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()),
                                nullptr, nullptr, kParseOptions);
  refuseTrailingBytes(ctxt.get(), &state);
  if (state.out_of_memory) return Status::OutOfMemory();
  if (state.saw_doc_type) {
    return Status::Error("XML document type declarations are not allowed");
  }
  if (impl->doc == nullptr || !ctxt->wellFormed || state.saw_error) {
    if (!state.saw_error) return Status::Error("XML syntax error: document is empty or unreadable");
    return Status::Errorf("XML syntax error on line %d: %s", state.line, state.message.c_str());
  }
  return std::unique_ptr<Document>(new Document(std::move(impl)));
}

Result<std::vector<std::string>> Document::Select(const XPath& xpath,
                                                  const Bindings& bindings) const {
  std::vector<std::string> values;
  Status status = ForEachValue(xpath, bindings,
                               [&values](std::string_view value) { values.emplace_back(value); });
  if (!status.ok()) return status;
  return values;
}

Status Document::ForEachValue(const XPath& xpath, const Bindings& bindings,
                              const std::function<void(std::string_view)>& visit) const {
  prepareLibrary();
  auto ctxt = threadContext(impl_->doc, bindings);
  if (!ctxt.ok()) return ctxt.status();
  std::unique_ptr<xmlXPathObject, XPathObjectDeleter> result(
      xmlXPathCompiledEval(xpath.impl_->compiled, *ctxt));
  if (result == nullptr) return Status::Error("XPath evaluation failed");
  if (result->type != XPATH_NODESET) {
    return Status::Error("XPath expression does not select nodes");
  }
  xmlNodeSetPtr nodes = result->nodesetval;
  if (nodes == nullptr) return OkStatus();
  for (int i = 0; i < nodes->nodeNr; ++i) {
    xmlNodePtr node = nodes->nodeTab[i];
    // An element holding one text node (an output chunk) is read in place.
    xmlNodePtr child = node->type == XML_ELEMENT_NODE ? node->children : nullptr;
    if (child != nullptr && child->next == nullptr && child->type == XML_TEXT_NODE &&
        child->content != nullptr) {
      visit(reinterpret_cast<const char*>(child->content));
      continue;
    }
    xmlChar* value = xmlXPathCastNodeToString(node);
    if (value == nullptr) return Status::Error("XPath string value could not be made");
    visit(reinterpret_cast<const char*>(value));
    xmlFree(value);
  }
  return OkStatus();
}

namespace {

// The state of one event parse, in the context's _private field: libxml2
// hands the context itself to every callback, its own included.
struct EventParse {
  EventHandler* handler = nullptr;
  xmlParserCtxtPtr ctxt = nullptr;
  ParseState state;
};

std::string_view view(const xmlChar* text) {
  return text == nullptr ? std::string_view() : reinterpret_cast<const char*>(text);
}

// Runs one handler call; an allocation failure must not unwind through
// libxml2, so it stops the parse instead.
EventParse* eventParseOf(void* user) {
  return static_cast<EventParse*>(static_cast<xmlParserCtxtPtr>(user)->_private);
}

template <typename Call>
void deliver(void* user, Call call) {
  EventParse* parse = eventParseOf(user);
  if (parse->state.out_of_memory) return;
  try {
    call(*parse->handler);
  } catch (const std::bad_alloc&) {
    parse->state.out_of_memory = true;
    xmlStopParser(parse->ctxt);
  }
}

void onStartElement(void* user, const xmlChar* local_name, const xmlChar*, const xmlChar* uri,
                    int, const xmlChar**, int attribute_count, int, const xmlChar** attributes) {
  deliver(user, [&](EventHandler& handler) {
    handler.StartElement(view(uri), view(local_name),
                         Attributes(reinterpret_cast<const void* const*>(attributes),
                                    attribute_count));
  });
}

void onEndElement(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
  deliver(user, [](EventHandler& handler) { handler.EndElement(); });
}

void onText(void* user, const xmlChar* text, int length) {
  deliver(user, [&](EventHandler& handler) {
    handler.Text(std::string_view(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(length)));
  });
}

void onEventError(void* user, xmlErrorPtr error) { record(&eventParseOf(user)->state, error); }

void onEventDocType(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
  EventParse* parse = eventParseOf(user);
  parse->state.saw_doc_type = true;
  xmlStopParser(parse->ctxt);
}

}  // namespace

bool Attributes::Find(std::string_view local_name, std::string_view* value) const {
  auto* fields = reinterpret_cast<const xmlChar* const*>(triples_);
  for (int i = 0; i < count_; ++i, fields += 5) {
    if (fields[2] != nullptr || view(fields[0]) != local_name) continue;
    *value = std::string_view(reinterpret_cast<const char*>(fields[3]),
                              static_cast<size_t>(fields[4] - fields[3]));
    return true;
  }
  return false;
}

namespace {

// The callbacks of an event parse, in place of the tree-building ones.
xmlSAXHandler eventCallbacks() {
  xmlSAXHandler events{};
  xmlSAXVersion(&events, 2);
  events.startElementNs = onStartElement;
  events.endElementNs = onEndElement;
  events.characters = onText;
  events.ignorableWhitespace = onText;
  events.cdataBlock = onText;
  events.serror = onEventError;
  events.internalSubset = onEventDocType;
  events.externalSubset = nullptr;
  events.startDocument = nullptr;
  events.endDocument = nullptr;
  events.comment = nullptr;
  events.processingInstruction = nullptr;
  events.reference = nullptr;
  events.error = nullptr;
  events.warning = nullptr;
  return events;
}

Status verdictOf(const ParseState& state, bool well_formed) {
  if (state.out_of_memory) return Status::OutOfMemory();
  if (state.saw_doc_type) return Status::Error("XML document type declarations are not allowed");
  if (!well_formed || state.saw_error) {
    if (!state.saw_error) return Status::Error("XML syntax error: document is empty or unreadable");
    return Status::Errorf("XML syntax error on line %d: %s", state.line, state.message.c_str());
  }
  return OkStatus();
}

// A parser context whose tree-building callbacks are replaced by the events
// for as long as it lives; it is given back its own before it is freed.
class EventContext {
 public:
  EventContext(xmlParserCtxtPtr ctxt, EventHandler& handler)
      : ctxt_(ctxt), events_(eventCallbacks()) {
    parse_.handler = &handler;
    parse_.ctxt = ctxt;
    own_ = ctxt->sax;
    ctxt->sax = &events_;
    ctxt->_private = &parse_;
    // Attribute values come with their references resolved only when the
    // parser substitutes entities; with the document type refused, the only
    // entities there are are the predefined ones.
    xmlCtxtUseOptions(ctxt, kParseOptions | XML_PARSE_NOENT);
  }
  EventContext(const EventContext&) = delete;
  EventContext& operator=(const EventContext&) = delete;
  ~EventContext() {
    ctxt_->sax = own_;
    // libxml2's declaration callbacks, which stay, make a document to hold
    // what a malformed document type declares before the refusal stops the
    // parse.
    if (ctxt_->myDoc != nullptr) {
      xmlFreeDoc(ctxt_->myDoc);
      ctxt_->myDoc = nullptr;
    }
  }

  EventParse& parse() { return parse_; }

 private:
  xmlParserCtxtPtr ctxt_;
  xmlSAXHandler events_;
  xmlSAXHandlerPtr own_;
  EventParse parse_;
};

class IgnoreEvents : public EventHandler {
 public:
  void StartElement(std::string_view, std::string_view, const Attributes&) override {}
  void EndElement() override {}
  void Text(std::string_view) override {}
};

// Documents up to this size are read by the push parser, which refuses more
// than XML_MAX_LOOKUP_LIMIT bytes it cannot consume yet where the pull
// parser goes on; larger ones are read in one pass.
constexpr size_t kPushParseLimit = size_t{8} << 20;

// How many base64 characters must follow a ">" for the parse to stop there
// and offer them to the handler: enough that the stop pays for itself.
constexpr size_t kRawTextRun = 64;

constexpr std::array<bool, 256> makeRawTextTable() {
  std::array<bool, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  table['+'] = true;
  table['/'] = true;
  return table;
}

constexpr std::array<bool, 256> kRawText = makeRawTextTable();

bool isRawText(std::string_view text, size_t i) {
  return kRawText[static_cast<unsigned char>(text[i])];
}

// The offset just past the first ">" at or after `from` that kRawTextRun
// base64 characters follow, or npos. Rather than visit every ">", it looks
// at the byte where a run from the earliest ">" still possible would end:
// when that byte is not base64 (often, in markup), no run can cover it, and
// the search moves on by a whole run's length; in a long run it looks for
// the next ">".
size_t nextRawTextStart(std::string_view text, size_t from) {
  // No run starts after a ">" before `gt`.
  for (size_t gt = from; gt + kRawTextRun < text.size();) {
    size_t last = gt + kRawTextRun;  // the run's last byte
    if (!isRawText(text, last)) {
      gt = last;
      continue;
    }
    size_t first = last;  // of the base64 characters up to `last`
    while (first > gt + 1 && isRawText(text, first - 1)) --first;
    if (text[first - 1] != '>') {
      bool in_long_run = first == gt + 1;
      gt = last + 1;
      // In a long run (one the handler did not take, or a line of base64)
      // memchr finds the next ">" sooner.
      if (in_long_run && gt < text.size()) {
        const void* found = std::memchr(text.data() + gt, '>', text.size() - gt);
        if (found == nullptr) return std::string_view::npos;
        gt = static_cast<size_t>(static_cast<const char*>(found) - text.data());
      }
      continue;
    }
    size_t end = first + kRawTextRun;
    if (end > text.size()) return std::string_view::npos;
    size_t i = last + 1;
    while (i < end && isRawText(text, i)) ++i;
    if (i == end) return first;
    gt = i;
  }
  return std::string_view::npos;
}

// Whether what comes next in the document may go to the handler instead of
// the parser: the parser has read everything it was given, without an
// error, stands in element content (not in a comment, a CDATA section, a
// processing instruction or a tag, which leave it waiting or in another
// state) and reads the document's own bytes, not a conversion of them.
bool standsInContent(xmlParserCtxtPtr ctxt, const ParseState& state) {
  xmlParserInputPtr input = ctxt->input;
  return ctxt->instate == XML_PARSER_CONTENT && ctxt->inputNr == 1 && ctxt->wellFormed &&
         !ctxt->disableSAX && !state.saw_error && !state.out_of_memory && input != nullptr &&
         input->cur == input->end && input->buf != nullptr && input->buf->encoder == nullptr;
}

}  // namespace

namespace internal {

Status PullParseEvents(std::string_view text, EventHandler& handler) {
  prepareLibrary();
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    return Status::Error("XML document too large");
  }
  // libxml2 makes no context for empty text; its parser's verdict on it:
  if (text.empty()) return Status::Error("XML syntax error on line 1: Document is empty");
  std::unique_ptr<xmlParserCtxt, ContextDeleter> ctxt(
      xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size())));
  if (ctxt == nullptr) return Status::Error("XML parser could not be created");
  EventContext events(ctxt.get(), handler);
  xmlParseDocument(ctxt.get());
  refuseTrailingBytes(ctxt.get(), &events.parse().state);
  return verdictOf(events.parse().state, ctxt->wellFormed != 0);
}

}  // namespace internal

// The document is fed to libxml2's push parser in segments that end just
// before long runs of base64 text; where the parser then stands in content,
// the handler may take the run itself, and the parser is fed what follows.
// Push and pull parsers word a few errors differently, so a failed parse
// takes its verdict from the pull parser; errors are rare.
Status ParseEvents(std::string_view text, EventHandler& handler) {
  prepareLibrary();
  size_t start = nextRawTextStart(text, 0);
  // Without a run to offer, the pull parser is the faster one.
  if (start == std::string_view::npos || text.size() > kPushParseLimit) {
    return internal::PullParseEvents(text, handler);
  }
  std::unique_ptr<xmlParserCtxt, ContextDeleter> ctxt(
      xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr));
  if (ctxt == nullptr) return Status::Error("XML parser could not be created");
  EventContext events(ctxt.get(), handler);
  ParseState& state = events.parse().state;
  size_t fed = 0;  // given to the parser or taken by the handler
  for (; start != std::string_view::npos; start = nextRawTextStart(text, fed)) {
    xmlParseChunk(ctxt.get(), text.data() + fed, static_cast<int>(start - fed), 0);
    fed = start;
    if (ctxt->instate == XML_PARSER_EOF || state.saw_error || state.out_of_memory) break;
    if (!standsInContent(ctxt.get(), state)) continue;
    try {
      fed += std::min(handler.TakeRawText(text.substr(fed)), text.size() - fed);
    } catch (const std::bad_alloc&) {
      state.out_of_memory = true;
      break;
    }
  }
  if (ctxt->instate != XML_PARSER_EOF && !state.saw_error && !state.out_of_memory) {
    xmlParseChunk(ctxt.get(), text.data() + fed, static_cast<int>(text.size() - fed), 1);
  }
  if (state.out_of_memory) return Status::OutOfMemory();
  Status verdict = verdictOf(state, ctxt->wellFormed != 0);
  // A chunk that cannot be converted from the document's encoding halts the
  // push parser without an error of its own; only errNo tells.
  if (verdict.ok() && ctxt->errNo == XML_ERR_OK) return verdict;
  IgnoreEvents ignore;
  Status pulled = internal::PullParseEvents(text, ignore);
  if (!pulled.ok()) return pulled;
  // Not seen: the push parser failing where the pull parser does not. The
  // events delivered may be incomplete, so it stays a failure.
  return verdict.ok() ? Status::Error("XML syntax error: document is empty or unreadable")
                      : verdict;
}

}  // namespace platform::xml
