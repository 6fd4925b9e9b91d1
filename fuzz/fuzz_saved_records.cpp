// Reading saved data a player's device may have damaged or changed: a stored
// record as cipher text and as plain JSON text, an archive's content, and a
// bit array's hex text. Any exception is an expected refusal; only crashes
// and memory errors are findings.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/io/player_prefs.h"
#include "host/core/log_system.h"
#include "host/save/archive_base.h"
#include "host/save/bool_array.h"
#include "host/save/e_int32.h"
#include "host/save/encrypt_player_prefs.h"
#include "host/save/saved_data.h"

namespace {

// Feeds the whole input, with no mode byte, to a record node, an archive and a bit array in turn.
// When a load does not throw, the record and the archive are also saved again, so what damaged
// text left in them passes through the writing code too. PlayerPrefs is emptied at the start of
// each run, so that one input's entries do not reach the next.
struct Inner {
  int x = 0;
  std::vector<std::string> names;
};
// Code that walks members through Boost.Describe sees only the fields listed here, so a new field
// must be added to this list as well.
BOOST_DESCRIBE_STRUCT(Inner, (), (x, names))

class Record : public ostrel::PureData {
 public:
  ostrel::EInt32 gold = 0;
  float speed = 1;
  std::string name;
  Inner inner;
  std::vector<Inner> list;
  BOOST_DESCRIBE_CLASS(Record, (ostrel::PureData), (gold, speed, name, inner, list), (), ())
};

class Bag : public ostrel::ArchiveOf<Bag> {
 public:
  using ArchiveOf::ArchiveOf;
  int coins = 0;
  std::vector<Inner> items;
  BOOST_DESCRIBE_CLASS(Bag, (), (coins, items), (), ())
};

class Quiet : public ostrel::ILogger {
 public:
  void Log(std::string_view) override {}
  void Log(ostrel::LogLvl, std::string_view) override {}
};

template <class F>
void Try(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The initializer of this static runs once per process, on the first input, so the logger and
  // the store are in place before the code below uses them.
  static const bool once = [] {
    engine::Log::SetMinimum(engine::LogType::Exception);
    ostrel::LogSystem::SetLogger(std::make_shared<Quiet>());
    engine::PlayerPrefs::UseFile(":memory:");
    return true;
  }();
  (void)once;
  const std::string text(reinterpret_cast<const char*>(data), size);
  engine::PlayerPrefs::DeleteAll();

  for (bool encrypted : {false, true}) {
    Try([&] {
      // The second pass encrypts the input first, so that arbitrary text can get past decryption
      // and reach the parser.
      const std::string stored = encrypted ? ostrel::EncryptPlayerPrefs::Encrypt(text) : text;
      // The hashed name must be that of the node below, or the load would not be pointed at this
      // text.
      engine::PlayerPrefs::SetString(ostrel::EncryptPlayerPrefs::GetHash("rec"), stored);
      ostrel::SavedData node("rec");
      auto record = std::make_shared<Record>();
      node.SetData(record);
      node.Load();
      // Marks the record as changed, so that Flush has something to write.
      node.SetDirty();
      node.Flush();
    });
  }
  Try([&] {
    Bag bag("a", "p");
    bag.Load(text);
    bag.Save();
    // Takes the same two names as the first archive, to read back what that one saved.
    Bag again("a", "p");
    again.Load();
    (void)again.GetObject<Inner>("x");
  });
  Try([&] {
    ostrel::BoolArray bits = ostrel::BoolArray::FromHexString(text);
    const auto bytes = bits.ToBytes();
    ostrel::BoolArray other{std::span<const std::uint8_t>(data, size)};
    // The amounts come from the input size to vary them cheaply: size 20 gives 6, 0 and 7.
    bits.Xor(other, static_cast<int>(size % 7)).Not(static_cast<int>(size % 5), -1);
    (void)(bits >> static_cast<int>(size % 13)).ToHexString(" ", "|");
    (void)bytes;
  });
  return 0;
}
