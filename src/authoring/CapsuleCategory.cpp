/*
 * Builds the fixed catalogue of starter capsules shown when a user creates one. Each catalogue
 * function returns one template: an id, name, description, icon name and a list of named groups of
 * item labels. makeTemplate turns these literal tables into CapsuleTemplate values, giving every
 * group a fresh random UUID. build() gathers four categories, each with its templates and a
 * composer context, and all() keeps the single result in a function static. Because group UUIDs
 * are minted on each build, going through all() is what keeps them stable within one run.
 */
#include "CapsuleCategory.h"

// The catalogue is a table: one group per line reads better than any wrapping.
// clang-format off

namespace brisolt {

namespace {

// Holds only pointers to string literals, so it is valid just for the call in which the braced
// table is written.
struct GroupSpec {
    const char *name;
    std::initializer_list<const char *> items;
};

// u8 literals are const char8_t* in C++20, which QString::fromUtf8 does not take directly; the
// cast reinterprets the same UTF-8 bytes.
QString text(const char8_t *utf8) { return QString::fromUtf8(reinterpret_cast<const char *>(utf8)); }
// Group names and items are plain literals, so this overload reads them as UTF-8 too.
QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// Each group gets its id here, once, when the catalogue is built.
CapsuleTemplate makeTemplate(const char8_t *id, const char8_t *name, const char8_t *description,
                             const char8_t *systemImage, std::initializer_list<GroupSpec> groups)
{
    CapsuleTemplate t;
    t.id = text(id);
    t.name = text(name);
    t.description = text(description);
    t.systemImage = text(systemImage);
    for (const GroupSpec &spec : groups) {
        CapsuleGroup group;
        // A new random id on every call, so building the same template twice yields groups with
        // different ids.
        group.id = QUuid::createUuid();
        group.name = text(spec.name);
        // Items keep the order they are written in, and repeats are kept as separate entries.
        for (const char *item : spec.items)
            group.items.append(text(item));
        // Groups keep their table order; an empty groups list gives a template with no groups.
        t.taxonomy.groups.append(group);
    }
    return t;
}

CapsuleTemplate designProductUi()
{
    // Ten groups. Help-related items show up in both "States" and "Content"; each group owns its
    // own copy of its labels.
    return makeTemplate(u8"design.product-ui", u8"UI / Product design",
                        u8"Auth, navigation, forms, dashboards — patterns inside digital products",
                        u8"rectangle.grid.2x2", {
        {"Auth & Onboarding", {"Sign up", "Sign in / Login", "OTP / 2FA", "Password reset", "Welcome / Splash", "Onboarding step", "Tour / Coachmark", "Permission request"}},
        {"Navigation", {"Sidebar / Primary nav", "Tab bar", "Dropdown menu", "Breadcrumb", "Command palette", "Drawer / Sheet", "Toolbar", "Floating action button"}},
        {"Content views", {"Home / Feed", "Grid / Gallery", "List view", "Board / Kanban", "Calendar view", "Map view", "Detail / Item page", "Timeline", "Profile page"}},
        {"Forms & inputs", {"Form", "Settings", "Rich text editor", "File upload", "Date / Time picker", "Search input", "Autocomplete", "Tag / Chip selector", "Stepper / Wizard"}},
        {"Data display", {"Table / Data grid", "Chart / Graph", "Dashboard", "Stats / KPI card", "Activity / Event log", "Leaderboard", "Comparison view"}},
        {"Dialogs & feedback", {"Modal / Dialog", "Tooltip / Popover", "Toast / Alert", "Confirmation", "Loading / Progress", "Skeleton loader", "Inline help"}},
        {"States", {"Empty state", "Error state", "Success state", "404 / Not found", "Offline / No connection", "Permission denied", "Help / Support"}},
        {"Commerce", {"Cart", "Checkout", "Payment", "Receipt / Order confirmation", "Subscription management", "Refund flow", "Promo code"}},
        {"Social & messaging", {"Chat / Message", "Comments / Thread", "Reactions", "Reviews / Ratings", "Activity feed", "DM / Inbox", "Notifications center"}},
        {"Content", {"Article view", "Help center", "Tutorial", "FAQ", "Documentation", "Glossary"}},
    });
}

CapsuleTemplate designWebsitesLanding()
{
    // Nine groups. "FAQ" sits under pricing and "Help center" and "Glossary" under content, each
    // as its own entry.
    return makeTemplate(u8"design.websites-landing", u8"Websites & landing pages",
                        u8"Heroes, pricing, features, conversion — public-facing web design",
                        u8"globe", {
        {"Hero & header", {"Hero section", "Top navigation", "Announcement bar", "Page header", "Banner"}},
        {"Pricing & plans", {"Pricing tiers", "Comparison table", "FAQ", "Promo / discount", "Free trial CTA", "Enterprise contact"}},
        {"Features sections", {"Feature card", "Stats section", "Bento grid", "Process / steps", "Visual demo", "Animation / motion"}},
        {"Conversion", {"CTA section", "Newsletter / Waitlist", "Lead form", "Contact form", "Demo request"}},
        {"Social proof", {"Testimonial", "Customer logos", "Case study", "Press mention", "Review snippet", "Awards"}},
        {"Content & blog", {"Blog index", "Article page", "Resource library", "Help center", "Glossary"}},
        {"About & team", {"About page", "Team / Bio", "Mission / Values", "Careers / Job listing"}},
        {"Layout patterns", {"Long-form", "Split screen", "Asymmetric", "Minimal", "Parallax", "Full-bleed image"}},
        {"Footer & legal", {"Footer", "Sitemap", "Cookie banner", "Privacy / Terms", "Newsletter footer"}},
    });
}

CapsuleTemplate designBrandVisual()
{
    // Six groups. Its icon name is also used by the marketing category in build().
    return makeTemplate(u8"design.brand-visual", u8"Brand & visual",
                        u8"Logos, color systems, type, identity in the wild",
                        u8"sparkles", {
        {"Logos & marks", {"Wordmark", "Lettermark", "Pictorial mark", "Abstract mark", "Combination mark", "Mascot", "Monogram"}},
        {"Color systems", {"Primary palette", "Secondary palette", "Gradient system", "Monochrome", "Saturated", "Brand color usage"}},
        {"Typography", {"Display type", "Body type", "Custom typeface", "Type pairing", "Typographic hierarchy", "Lettering"}},
        {"Patterns & textures", {"Brand pattern", "Texture", "Iconography set", "Illustration style", "Photo treatment"}},
        {"Applications", {"Stationery", "Signage", "Apparel", "Vehicle / livery", "Storefront", "Web header", "Social profile"}},
        {"Voice & guidelines", {"Brand book page", "Tagline", "Voice & tone", "Visual guidelines"}},
    });
}

CapsuleTemplate designGraphicLayout()
{
    // Six groups. "Book interior" appears in both "Editorial" and "Books & publications";
    // makeTemplate keeps both, one per group.
    return makeTemplate(u8"design.graphic-layout", u8"Graphic & layout",
                        u8"Posters, editorial spreads, books, illustration, type specimens",
                        u8"doc.text", {
        {"Posters", {"Event poster", "Movie / film", "Music / gig", "Exhibition", "Political", "Promotional", "Typographic"}},
        {"Editorial", {"Magazine spread", "Book interior", "Newspaper", "Cover", "Title page", "Pull quote", "Photo essay"}},
        {"Layout", {"Grid", "Asymmetric", "Modular", "Single column", "Multi-column", "Long-form", "Information-dense"}},
        {"Typography", {"Serif", "Sans-serif", "Display", "Script", "Mono", "Variable", "Lettering"}},
        {"Illustration", {"Editorial illustration", "Spot illustration", "Diagram", "Infographic", "Iconography", "Pattern"}},
        {"Books & publications", {"Book cover", "Book interior", "Zine", "Pamphlet", "Annual report", "Catalogue"}},
    });
}

CapsuleTemplate photographyFashion()
{
    // Six groups of shoot attributes, each given its own id by makeTemplate.
    return makeTemplate(u8"photography.fashion", u8"Fashion / Editorial",
                        u8"Mood, styling, light, location — for shoots and campaigns",
                        u8"camera.fill", {
        {"Mood", {"Editorial", "Romantic", "Moody", "Bold", "Vintage", "Minimalist", "Cinematic", "Documentary"}},
        {"Light", {"Golden hour", "Hard shadow", "Backlit", "Overcast", "Studio strobe", "Window light", "Neon / artificial"}},
        {"Styling", {"Wardrobe", "Hair", "Makeup", "Accessories", "Layering", "Color blocking"}},
        {"Pose & composition", {"Close-up", "Full body", "Wide environmental", "Action / movement", "Negative space", "Symmetry"}},
        {"Set & location", {"Studio", "Urban", "Industrial", "Natural", "Domestic", "Coastal", "Desert"}},
        {"Color palette", {"Monochrome", "Pastels", "Saturated", "Muted", "Warm tones", "Cool tones", "Neutral"}},
    });
}

CapsuleTemplate photographyLandscape()
{
    // Six groups. "Golden hour" also appears in other photography templates; templates share no
    // data, only equal strings.
    return makeTemplate(u8"photography.landscape", u8"Landscape & nature",
                        u8"Terrain, light, season — environmental work",
                        u8"mountain.2", {
        {"Terrain", {"Mountain", "Coastal", "Forest", "Desert", "Glacier / arctic", "Plains", "Wetland", "Volcanic"}},
        {"Light", {"Golden hour", "Blue hour", "Fog", "Storm light", "Harsh midday", "Overcast", "Star / night"}},
        {"Season", {"Spring", "Summer", "Autumn", "Winter", "Wet season", "Dry season"}},
        {"Composition", {"Wide vista", "Leading line", "Frame within frame", "Reflection", "Symmetry", "Negative space", "Foreground interest"}},
        {"Wildlife & life", {"Animal portrait", "Behavior", "Bird", "Marine", "Plant detail", "Insect"}},
        {"Atmosphere", {"Mist", "Rain", "Snow", "Dust", "Heat haze", "Stars / aurora"}},
    });
}

CapsuleTemplate photographyPortrait()
{
    // Six groups. "Three-quarter" is listed under both pose and framing, so it becomes two
    // separate items.
    return makeTemplate(u8"photography.portrait", u8"Portrait",
                        u8"Lighting, pose, expression, mood",
                        u8"person.crop.square", {
        {"Lighting setup", {"Rembrandt", "Split light", "Loop light", "Butterfly", "Backlight", "Window natural", "Hard / dramatic"}},
        {"Pose & expression", {"Direct gaze", "Looking away", "Profile", "Three-quarter", "Action", "Candid", "Hands featured"}},
        {"Background", {"Solid color", "Textured", "Environmental", "Outdoor", "Studio", "Bokeh / soft"}},
        {"Mood", {"Intimate", "Powerful", "Playful", "Solemn", "Joyful", "Dramatic", "Quiet"}},
        {"Wardrobe & styling", {"Formal", "Casual", "Costume", "Statement piece", "Texture", "Color"}},
        {"Crop & framing", {"Headshot", "Bust", "Three-quarter", "Full body", "Tight crop", "Wide environmental"}},
    });
}

CapsuleTemplate photographyDocumentary()
{
    // Six groups for street and documentary work.
    return makeTemplate(u8"photography.documentary", u8"Documentary / street",
                        u8"Decisive moments, urban scenes, real life",
                        u8"figure.walk", {
        {"Subject", {"Single person", "Group / crowd", "Worker", "Child", "Elder", "Animal", "Architecture as subject"}},
        {"Light", {"Harsh shadow", "Golden hour", "Overcast", "Neon / night", "Backlit", "Reflection"}},
        {"Action", {"Decisive moment", "Gesture", "Interaction", "Stillness", "Repetition", "Conflict"}},
        {"Composition", {"Layered", "Frame within frame", "Geometric", "Juxtaposition", "Leading line", "Negative space"}},
        {"Setting", {"Street", "Market", "Transit", "Public square", "Interior", "Workplace", "Home"}},
        {"Color & tone", {"Monochrome", "Saturated", "Muted", "Warm", "Cool", "High contrast"}},
    });
}

CapsuleTemplate architectureArchitecture()
{
    // Five groups, the fewest of any template here.
    return makeTemplate(u8"architecture.architecture", u8"Architecture",
                        u8"Buildings, facades, public space, scale",
                        u8"building.2", {
        {"Space type", {"Residential", "Commercial", "Public / civic", "Hospitality", "Cultural", "Workplace", "Religious"}},
        {"Style", {"Modernist", "Brutalist", "Mid-century", "Contemporary", "Vernacular", "Postmodern", "Traditional"}},
        {"Element", {"Facade", "Roof / canopy", "Window / glazing", "Entrance", "Stair", "Balcony", "Courtyard"}},
        {"Material", {"Concrete", "Wood", "Steel", "Glass", "Brick", "Stone", "Composite"}},
        {"Scale & context", {"Single dwelling", "Mid-rise", "High-rise", "Campus", "Streetscape", "Landscape integration"}},
    });
}

CapsuleTemplate architectureInteriors()
{
    // Six groups for interior spaces.
    return makeTemplate(u8"architecture.interiors", u8"Interiors",
                        u8"Rooms, finishes, lighting, detail",
                        u8"house.fill", {
        {"Room", {"Kitchen", "Bathroom", "Bedroom", "Living", "Dining", "Office / workspace", "Stair / hallway", "Outdoor room"}},
        {"Style", {"Minimalist", "Maximalist", "Mid-century", "Japandi", "Industrial", "Traditional", "Mediterranean", "Scandinavian"}},
        {"Material & finish", {"Wood", "Concrete", "Stone", "Tile", "Metal", "Textile", "Plaster", "Plant"}},
        {"Detail", {"Joinery", "Hardware", "Trim / molding", "Built-in", "Bookcase", "Niche / inset"}},
        {"Lighting", {"Pendant", "Wall sconce", "Floor lamp", "Recessed", "Natural / window", "Decorative fixture"}},
        {"Color & mood", {"Warm neutral", "Cool neutral", "Saturated accent", "Earth tones", "Pastels", "Monochrome"}},
    });
}

CapsuleTemplate marketingBrandCampaigns()
{
    // Six groups. Its "Web & landing" items overlap with design.websites-landing, but the two
    // templates stay independent.
    return makeTemplate(u8"marketing.brand-campaigns", u8"Brand & campaigns",
                        u8"Hero campaigns, ads, identity in the wild",
                        u8"megaphone", {
        {"Identity", {"Logo system", "Color palette", "Typography", "Pattern / mark", "Iconography"}},
        {"Web & landing", {"Homepage", "Hero section", "Pricing", "Features", "Testimonial", "CTA", "Footer"}},
        {"Ads", {"Print ad", "Digital banner", "Billboard", "Video / TV still", "Radio still / cover"}},
        {"Editorial & print", {"Magazine spread", "Poster", "Brochure", "Postcard", "Sticker", "Direct mail"}},
        {"Voice & copy", {"Headline", "Microcopy", "Body copy", "Email subject", "Tagline"}},
        {"Campaign", {"Hero campaign", "Seasonal", "Launch", "Recruitment", "Sustainability", "Community"}},
    });
}

CapsuleTemplate marketingContentSocial()
{
    // Six groups. The last group lists public social platforms by name.
    return makeTemplate(u8"marketing.content-social", u8"Content & social",
                        u8"Posts, stories, video formats, profiles",
                        u8"bubble.left.and.bubble.right", {
        {"Post format", {"Single image", "Carousel", "Quote card", "Stat / data", "Behind the scenes", "Product feature"}},
        {"Story & ephemeral", {"Story still", "Story sticker", "Poll", "Q&A", "Cover frame"}},
        {"Video & motion", {"Reel / short", "Tutorial", "Talking head", "Cinematic / brand", "Animation", "Voiceover"}},
        {"Profile & cover", {"Profile photo", "Cover image", "Highlight cover", "Bio layout"}},
        {"Voice & copy", {"Hook", "Caption", "Comment", "Reply", "Hashtag stack"}},
        {"Cross-platform", {"Instagram", "TikTok", "X / Twitter", "LinkedIn", "YouTube", "Pinterest"}},
    });
}

// Aggregate initialisation: the arguments must stay in the member order of CapsuleCategory (id,
// name, description, systemImage, specifics, composerContext), or values would land in the wrong
// fields.
CapsuleCategory makeCategory(const char8_t *id, const char8_t *name, const char8_t *description,
                             const char8_t *systemImage, QList<CapsuleTemplate> specifics, const char8_t *composerContext)
{
    // specifics is taken by value and moved in, so the list built in build() is not copied again.
    return {text(id), text(name), text(description), text(systemImage), std::move(specifics), text(composerContext)};
}

QList<CapsuleCategory> build()
{
    // Four categories. Each template id starts with its category's id and a dot, so
    // "design.product-ui" sits under "design". Every template function runs once per build(),
    // which all() runs once per process.
    return {
        makeCategory(u8"design", u8"Design", u8"Interface patterns, web pages, brand systems, layouts", u8"rectangle.stack",
                     {designProductUi(), designWebsitesLanding(), designBrandVisual(), designGraphicLayout()},
                     u8"The user is collecting design references. Help them shape a taxonomy around design work — interface patterns, brand systems, typography, layout, etc."),
        makeCategory(u8"photography", u8"Photography", u8"Shoot references, mood, light, styling", u8"photo",
                     {photographyFashion(), photographyLandscape(), photographyPortrait(), photographyDocumentary()},
                     u8"The user is collecting photography references. Help them shape a taxonomy around photography — mood, light, styling, composition, location, etc."),
        makeCategory(u8"architecture", u8"Architecture & spaces", u8"Buildings, interiors, materials, details", u8"house",
                     {architectureArchitecture(), architectureInteriors()},
                     u8"The user is collecting architectural and spatial references. Help them shape a taxonomy around buildings, interiors, materials, spatial elements, etc."),
        makeCategory(u8"marketing", u8"Marketing & creative", u8"Campaigns, content, brand work, social", u8"sparkles",
                     {marketingBrandCampaigns(), marketingContentSocial()},
                     u8"The user is collecting marketing and creative references — brand campaigns, ads, social content, editorial. Help them shape a taxonomy around how marketing surfaces show up in the wild."),
    };
}

} // namespace

// The only public way in; calling build() anywhere else would give a second catalogue with
// different group ids.
const QList<CapsuleCategory> &CapsuleCategory::all()
{
    // A function-local static: built on the first call, other threads wait for
    // it, and nobody ever sees a half-built catalogue or a second set of ids.
    static const QList<CapsuleCategory> catalogue = build();
    // The reference stays valid for the rest of the process, so callers may keep it.
    return catalogue;
}

} // namespace brisolt
// clang-format on
