// Icons, artwork and the splash screen's font, held inside the program. Each resource is reached
// directly by its name (the file name with "." turned into "_" and other non-identifier
// characters dropped): EmbeddedResources::about_svgData and about_svgSize; or found by that name
// at run time. The bytes end with one zero byte beyond the size, so SVG text reads as a C string.
#pragma once

// name, original file name
#define QL_EMBEDDED_RESOURCES(X)                          \
    X (about_svg, "about.svg")                            \
    X (bitstreamvera_ttf, "bitstream-vera.ttf")           \
    X (halvenorlogo_png, "halvenor-logo.png")             \
    X (installer_svg, "installer.svg")                    \
    X (instrumental_svg, "instrumental.svg")              \
    X (spdictionary_svg, "sp-dictionary.svg")             \
    X (spdigitalretakes_svg, "sp-digitalretakes.svg")     \
    X (spgroups_svg, "sp-groups.svg")                     \
    X (spnoteproperties_svg, "sp-noteproperties.svg")     \
    X (sprender_svg, "sp-render.svg")                     \
    X (spsettings_svg, "sp-settings.svg")                 \
    X (spvoice_svg, "sp-voice.svg")                       \
    X (splash_svg, "splash.svg")                          \
    X (qlxicon_svg, "qlx-icon.svg")                       \
    X (telemetry_svg, "telemetry.svg")                    \
    X (vocal_svg, "vocal.svg")                            \
    X (appicon32_png, "app-icon-32.png")                  \
    X (appicon512_png, "app-icon-512.png")

namespace EmbeddedResources
{
#define QL_DECLARE_EMBEDDED_RESOURCE(name, file) \
    extern const unsigned char name##Data[];      \
    extern const int name##Size;
QL_EMBEDDED_RESOURCES (QL_DECLARE_EMBEDDED_RESOURCE)
#undef QL_DECLARE_EMBEDDED_RESOURCE

// The bytes of the named resource and their count; null and 0 for a null, empty or unknown name.
const char* getNamedResource (const char* resourceName, int& dataSizeInBytes);
// The file a resource was made from ("about.svg" for "about_svg"); null for an unknown name.
const char* getNamedResourceOriginalFilename (const char* resourceName);
} // namespace EmbeddedResources
