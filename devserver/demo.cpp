/*
 * Builds a demo root: loads the root's configuration, adds three accounts, one of each kind,
 * holding the same four BASIC programs and five customer records, stores a fresh password hash for
 * the given user and writes the configuration back. add_account does each account's work through
 * an engine Session, and build_demo chains the three calls and saves only after every step has
 * succeeded. The records are laid out where the programs read them: name in field 1, city in 2,
 * balance in 3 and phones in 4.
 */
#include "devserver/demo.h"

#include <filesystem>
#include <vector>

#include "devserver/engine/config.h"
#include "devserver/engine/indexes.h"
#include "devserver/engine/session.h"
#include "devserver/engine/status.h"
#include "devserver/shell/quen_tcl.h"

namespace fs = std::filesystem;

namespace devserver {

namespace {

using engine::kFieldMark;
using engine::kValueMark;

// One program: the record name it gets in BP and its source, one line per newline.
struct Program {
  const char* name;
  const char* text;
};

// Programs of our own, in the dialect both kinds of server compile.
const Program kPrograms[] = {
    {"HELLO",
     "* HELLO - the smallest program: greets the user by account and date.\n"
     "      PRINT \"Hello from \":@WHO:\" on \":OCONV(DATE(), \"D4/\")\n"
     "      END\n"},
    {"FIBONACCI",
     "* FIBONACCI - prints the first COUNT Fibonacci numbers.\n"
     "      COUNT = 20\n"
     "      A = 0 ; B = 1\n"
     "      FOR I = 1 TO COUNT\n"
     "         PRINT FMT(I, \"R#3\"):\"  \":A\n"
     "         NEXT.ONE = A + B\n"
     "         A = B\n"
     "         B = NEXT.ONE\n"
     "      NEXT I\n"
     "      END\n"},
    {"CUSTOMER.LIST",
     "* CUSTOMER.LIST - lists every customer with its balance, then the total.\n"
     "      OPEN \"CUSTOMERS\" TO F.CUST ELSE STOP \"Cannot open CUSTOMERS\"\n"
     "      SELECT F.CUST\n"
     "      TOTAL = 0\n"
     "      LOOP\n"
     "         READNEXT ID ELSE EXIT\n"
     "         READ REC FROM F.CUST, ID THEN\n"
     "            PRINT FMT(ID, \"L#8\"):FMT(REC<1>, \"L#24\"):FMT(REC<3>, \"R2#12\")\n"
     "            TOTAL += REC<3>\n"
     "         END\n"
     "      REPEAT\n"
     "      PRINT STR(\"-\", 44)\n"
     "      PRINT FMT(\"Total\", \"L#32\"):FMT(TOTAL, \"R2#12\")\n"
     "      END\n"},
    {"PHONE.BOOK",
     "* PHONE.BOOK - prints each customer's telephone numbers, one per line.\n"
     "      OPEN \"CUSTOMERS\" TO F.CUST ELSE STOP \"Cannot open CUSTOMERS\"\n"
     "      SELECT F.CUST\n"
     "      LOOP\n"
     "         READNEXT ID ELSE EXIT\n"
     "         READV PHONES FROM F.CUST, ID, 4 ELSE CONTINUE\n"
     "         N = DCOUNT(PHONES, @VM)\n"
     "         FOR I = 1 TO N\n"
     "            PRINT ID:\" \":PHONES<1, I>\n"
     "         NEXT I\n"
     "      REPEAT\n"
     "      END\n"},
};

// One customer: id is the record key, and the other members become fields 1 to 4, with each phone
// one value of field 4.
struct Customer {
  const char* id;
  const char* name;
  const char* city;
  const char* balance;
  std::vector<const char*> phones;
};

const Customer kCustomers[] = {
    {"C1001", "Ada Brennan", "Leeds", "1250.00", {"0113 496 0001"}},
    {"C1002", "Tomas Vilar", "Porto", "87.50", {"+351 22 000 0002", "+351 91 000 0002"}},
    {"C1003", "Mei Okafor", "Lagos", "0.00", {}},
    {"C1004", "Jon Halloran", "Cork", "432.10", {"021 490 0004"}},
    {"C1005", "Rita Svensson", "Uppsala", "19999.99", {"018 00 00 05", "070 000 00 05"}},
};

// Creates the account folder under root/accounts/name, fills BP and CUSTOMERS through a Session
// opened as user demo, and on Quen adds the dictionary items and the city index; only then does it
// record the account in cfg. Returns false with why set at the first failing step, leaving cfg
// untouched.
bool add_account(engine::Engine& eng, engine::Config& cfg, const std::string& root, const std::string& name,
                 engine::Kind kind, std::string& why) {
  engine::AccountInfo a{name, (fs::path(root) / "accounts" / name).string(), kind};
  std::vector<engine::FileSpec> files = {{"BP", true}, {"CUSTOMERS", false}};
  // Orvane keeps object code in a file beside the program file; Vondrel keeps it in the
  // program file itself, as records whose names start with "_".
  if (kind == engine::Kind::Orvane) files.push_back({"BP.O", true});
  if (!engine::create_account(eng, a, files, why)) return false;
  engine::Session s(eng, a, "demo");
  int32_t h = 0, type = 0, code = 0;
  if (s.open_file(false, "BP", h, type) != kOk) {
    why = "cannot open BP";
    return false;
  }
  for (const auto& p : kPrograms) {
    // Program text goes through the record form so the file on disk is the text itself.
    std::string rec = engine::text_to_record(p.text);
    if (s.write(h, 0, p.name, rec, code) != kOk) {
      why = std::string("cannot write ") + p.name;
      return false;
    }
  }
  if (s.open_file(false, "CUSTOMERS", h, type) != kOk) {
    why = "cannot open CUSTOMERS";
    return false;
  }
  for (const auto& c : kCustomers) {
    // A customer with two phones gives name FM city FM balance FM phone VM phone; one with none
    // ends with the third field mark and an empty field 4.
    std::string rec = std::string(c.name) + kFieldMark + c.city + kFieldMark + c.balance + kFieldMark;
    for (size_t i = 0; i < c.phones.size(); ++i) {
      if (i != 0) rec += kValueMark;
      rec += c.phones[i];
    }
    if (s.write(h, 0, c.id, rec, code) != kOk) {
      why = std::string("cannot write ") + c.id;
      return false;
    }
  }
  if (kind == engine::Kind::Quen) {
    // Attribute-defining items (attribute 2: the attribute number) and an index on the city.
    int32_t dh = 0;
    const std::pair<const char*, const char*> kAttributes[] = {
        {"NAME", "1"}, {"CITY", "2"}, {"BALANCE", "3"}, {"PHONES", "4"}};
    if (s.open_file(true, "CUSTOMERS", dh, type) != kOk) {
      why = "cannot open DICT CUSTOMERS";
      return false;
    }
    for (const auto& [item, attr] : kAttributes) {
      // Each dictionary item is A, the attribute number and the item name, one per field, e.g. A
      // FM 2 FM CITY.
      if (s.write(dh, 0, item, std::string("A") + kFieldMark + attr + kFieldMark + item, code) != kOk) {
        why = std::string("cannot write DICT CUSTOMERS ") + item;
        return false;
      }
    }
    std::string message;
    int count = 0;
    engine::IndexDef def;
    std::string field = engine::quen_field("A2");
    // The index is created only when find_index does not already find it, so rerunning over an
    // existing index does not fail here; the build then runs every time over the records just
    // written.
    if (engine::find_index(s, "CUSTOMERS", field, def) != kOk &&
        engine::create_index(s, "CUSTOMERS", field, message) != kOk) {
      why = "cannot create the index of CUSTOMERS: " + message;
      return false;
    }
    if (engine::build_index(s, "CUSTOMERS", field, count) != kOk) {
      why = "cannot build the index of CUSTOMERS";
      return false;
    }
  }
  // Removes any entry with this name before appending, so rebuilding never lists the account
  // twice.
  for (auto it = cfg.accounts.begin(); it != cfg.accounts.end();)
    it = it->name == name ? cfg.accounts.erase(it) : std::next(it);
  cfg.accounts.push_back(a);
  return true;
}

}  // namespace

bool build_demo(engine::Engine& engine, const std::string& root, const std::string& user, const std::string& password,
                std::string& why) {
  // The error is ignored here; a folder that could not be made shows up as a later step failing.
  std::error_code ec;
  fs::create_directories(root, ec);
  engine::Config cfg;
  if (!cfg.load(root, why)) return false;
  // The chain stops at the first failing account. The configuration file is written only at the
  // end, so on any failure it stays as it was, even when some account folders were already made.
  if (!add_account(engine, cfg, root, "DEMO.ORVANE", engine::Kind::Orvane, why) ||
      !add_account(engine, cfg, root, "DEMO.VONDREL", engine::Kind::Vondrel, why) ||
      !add_account(engine, cfg, root, "DEMO.QUEN", engine::Kind::Quen, why))
    return false;
  std::string hash = engine::hash_password(password);
  if (hash.empty()) {
    why = "the system cannot make a yescrypt hash";
    return false;
  }
  // Adds the user, or replaces that user's earlier hash.
  cfg.users[user] = hash;
  return cfg.save(root, why);
}

}  // namespace devserver
