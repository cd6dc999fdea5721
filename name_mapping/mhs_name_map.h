// The MHS-name map in the bindery of the server that holds the MHS files.
//
// Two halves: the property MHSNAME on each mapped user (login name to MHS
// name), and the index object MHSNAME of type 000Bh with one property per
// mapped MHS name whose value is the login name of its user (MHS name to
// login name). Values are single 128-byte segments: the text, a NUL and
// zeros to the end. Every call goes to the preferred connection.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dos {
class Dos;
}
namespace netware {
class Shell;
}

namespace name_mapping {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

inline constexpr char kMhsNameProperty[] = "MHSNAME";  // on a user
inline constexpr char kMhsNameIndex[] = "MHSNAME";     // the index object
inline constexpr u16 kIndexType = 0x000B;
inline constexpr char kNoMhsProperty[] = "NOMHS";
inline constexpr u8 kStaticItem = 0x00;   // property flags and object flag
inline constexpr u8 kMapSecurity = 0x31;  // read by anyone logged in, written by the supervisor

inline constexpr std::size_t kSegmentSize = 128;
using Segment = std::array<u8, kSegmentSize>;

// The text, one NUL and zeros; a text of 128 characters or more is cut to 127.
Segment MakeSegment(const std::string& text);
// The characters before the first NUL (all 128 when there is none).
std::string SegmentText(const Segment& segment);

// True when a user object of exactly this login name exists: the bindery
// scan for the name must answer with the name itself, so that a name with
// wildcards does not pass for the first user it matches.
bool UserExists(netware::Shell& shell, const std::string& login);

// The call of a write sequence that failed.
enum class MapCall { kNone, kCreateProperty, kWritePropertyValue };
struct MapWriteResult {
  u8 code = 0;
  MapCall failed = MapCall::kNone;
  bool ok() const { return code == 0; }
};

// Segment 1 of the user's MHSNAME property: completion code, the MHS name on 0.
u8 ReadUserMhsName(netware::Shell& shell, const std::string& login, std::string* mhs_name);
// Segment 1 of the index property: completion code, the owner's login name on 0.
u8 ReadMhsNameOwner(netware::Shell& shell, const std::string& mhs_name, std::string* login);
// False exactly when the read of NOMHS answers "no such property" (FBh).
bool HasNoMhsProperty(netware::Shell& shell, const std::string& login);
// Deletes (result ignored), creates and writes the user's MHSNAME property.
MapWriteResult WriteUserMhsName(netware::Shell& shell, const std::string& login,
                                const std::string& mhs_name);
// The same for the index property of the MHS name.
MapWriteResult WriteMhsNameOwner(netware::Shell& shell, const std::string& mhs_name,
                                 const std::string& login);
// The line on the standard output for a write sequence that failed.
void ReportWriteFailure(dos::Dos& dos, const MapWriteResult& result);
u8 DeleteUserMhsName(netware::Shell& shell, const std::string& login);
u8 DeleteMhsNameOwner(netware::Shell& shell, const std::string& mhs_name);
// Deletes the index object (result ignored) and creates it empty: the
// completion code of the creation.
u8 ResetMhsNameIndex(netware::Shell& shell);
// The two lines that end a run whose index object could not be created.
void PrintIndexCreationFailure(dos::Dos& dos, u8 code);

// Called once for every user object the scan returns, with its login name.
using UserHook = std::function<void(const std::string& login)>;

// Fills the empty index from every user's MHSNAME property, in bindery-scan
// order; the first user of an MHS name owns its index property. A property
// that cannot be created or written is reported on the standard output
// with the user's login name, and the scan goes on.
void FillMhsNameIndex(dos::Dos& dos, netware::Shell& shell, const UserHook& per_user = {});

// What a fill of the index came to: every user object of the scan in its
// order, with the line that reports his index property ("" when it was
// written or he has no MHS name).
struct IndexFill {
  struct User {
    std::string login;
    std::string report;
  };
  std::vector<User> users;
};
// The fill's bindery calls alone: nothing printed, no hook called.
IndexFill FillIndexQuietly(netware::Shell& shell);
// Prints the fill's lines and calls the hook for each user, in scan order.
void ReportIndexFill(dos::Dos& dos, const IndexFill& fill, const UserHook& per_user = {});

// The reset and the fill of the index as one change of the bindery: a run
// that ends before it is through (killed, or a store that cannot take the
// change) leaves the index as it was, never an empty or missing one. 0, or
// the completion code of the index object's creation, or the store's code
// when it did not take the change (the index then is as it was); *fill has
// what the fill came to.
u8 RebuildMhsNameIndex(netware::Shell& shell, IndexFill* fill);

}  // namespace name_mapping
