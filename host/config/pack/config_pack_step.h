#pragma once
// The content builder's "tables" step: the source folder's tables/ become the
// configuration bundle "config", each file "X.txt" the text asset "X".
// Tables are encrypted (the table cipher with the table key material of
// CryptoSettings) when the game's first scene switches DynamicConfig's
// isConfigEncrypt on; tables under tables/plain/ stay plain whatever the
// switch says, for readers that never decrypt (the language tables).

namespace ostrel {

void RegisterConfigPackStep();

}  // namespace ostrel
