/*
 * Finds embedded bytes by resource name in a table generated from the list in the header, so a
 * resource added there can be looked up without a change here.
 */
#include "appmodel/resources/EmbeddedResources.h"

#include <cstdint>
#include <cstring>

namespace
{
struct EmbeddedResource
{
    const char* name;
    const char* fileName;
    const unsigned char* data;
    // A reference, so the table refers to the size constant defined elsewhere and its value is
    // read at lookup.
    const int& size;
};

#define QL_EMBEDDED_RESOURCE_ENTRY(name, file) { #name, file, EmbeddedResources::name##Data, EmbeddedResources::name##Size },
const EmbeddedResource embeddedResourceTable[] = { QL_EMBEDDED_RESOURCES (QL_EMBEDDED_RESOURCE_ENTRY) };
#undef QL_EMBEDDED_RESOURCE_ENTRY

std::uint32_t embeddedResourceNameHash (const char* name)
{
    std::uint32_t hash = 0;
    // Unsigned arithmetic wraps on overflow, and the cast through signed char gives the same hash
    // whether plain char is signed or not. For "ab" the result is 31 * 97 + 98 = 3105.
    for (auto* c = name; *c != 0; ++c)
        hash = 31 * hash + (std::uint32_t) (std::int32_t) (signed char) *c;
    return hash;
}
} // namespace

const char* EmbeddedResources::getNamedResource (const char* resourceName, int& dataSizeInBytes)
{
    // Cleared first, so that every failing return leaves a count of 0.
    dataSizeInBytes = 0;
    if (resourceName == nullptr || *resourceName == 0)
        return nullptr;
    // The hash picks the candidate; the name is compared too, so that another name that happens
    // to share a hash gets nothing rather than the wrong picture.
    const auto hash = embeddedResourceNameHash (resourceName);
    for (const auto& resource : embeddedResourceTable)
        if (embeddedResourceNameHash (resource.name) == hash && std::strcmp (resource.name, resourceName) == 0)
        {
            dataSizeInBytes = resource.size;
            return reinterpret_cast<const char*> (resource.data);
        }
    return nullptr;
}

const char* EmbeddedResources::getNamedResourceOriginalFilename (const char* resourceName)
{
    if (resourceName == nullptr)
        return nullptr;
    for (const auto& resource : embeddedResourceTable)
        if (std::strcmp (resource.name, resourceName) == 0)
            return resource.fileName;
    return nullptr;
}
