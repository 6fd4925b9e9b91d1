#pragma once
// Registers the resource layer's components by name, for scenes and templates.
namespace ostrel {
void RegisterResourceTypes();
}
