/*
 * Generates the made-up text for drawn test screens from fixed word tables and one
 * QRandomGenerator seeded with the seed and kind pair. Every field, number and prose method draws
 * through between, chance or pick, so what comes out depends on the exact order and number of
 * calls: adding, removing or reordering one call shifts everything drawn after it for the same
 * seed. The static grouped, cents and shortDate only format the values they are given and never
 * touch the generator. wrap is separate from Content and breaks finished text into lines by
 * measured width.
 */
#include "ScreenContent.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLocale>

#include <array>

namespace brisolt::test::screens {

namespace {

// The tables below are read only through pick, which draws a uniform index, so a word listed twice
// is twice as likely, and reordering or resizing a table changes what a given seed produces.
const QStringList firstNames = {"Olivia", "Liam",   "Amara",  "Noah",   "Sofia",   "Mateo", "Priya",  "Jonas",  "Elena",   "Kwame",
                                "Hannah", "Tobias", "Mei",    "Diego",  "Freya",   "Arjun", "Lena",   "Marcus", "Yuki",    "Farah",
                                "Oscar",  "Ingrid", "Rafael", "Chloe",  "Emeka",   "Nadia", "Henrik", "Zoe",    "Ibrahim", "Clara",
                                "Tomasz", "Aisha",  "Felix",  "Rosa",   "Dmitri",  "Leila", "Samuel", "Greta",  "Kenji",   "Ruth",
                                "Pavel",  "Imogen", "Tariq",  "Astrid", "Joaquin", "Wren",  "Malik",  "Signe",  "Theo",    "Beatriz"};
const QStringList lastNames = {"Okafor",    "Lindqvist",   "Moreau",    "Brennan",  "Castillo",  "Nakamura",  "Hoffmann",  "Adeyemi",
                               "Kowalski",  "Fitzgerald",  "Haddad",    "Petersen", "Quintero",  "Sharma",    "Whitfield", "Novak",
                               "Delacroix", "Mbeki",       "Oyelaran",  "Van Dijk", "Rasmussen", "Chen",      "Abernathy", "Ferreira",
                               "Galloway",  "Ishikawa",    "Jovanovic", "Kessler",  "Lachance",  "Marchetti", "Nieminen",  "Ostrowski",
                               "Pemberton", "Ravensworth", "Szabo",     "Thorne",   "Underhill", "Valdez",    "Wojcik",    "Yilmaz"};
const QStringList firmStems = {"Northwind", "Brightline", "Cobalt", "Harbor",      "Juniper",    "Kestrel",   "Lumen",     "Meridian",
                               "Oakridge",  "Pinecrest",  "Quarry", "Redwood",     "Silverleaf", "Tidewater", "Umber",     "Vantage",
                               "Westbrook", "Yarrow",     "Alder",  "Bellweather", "Cinder",     "Driftwood", "Evergreen", "Foxglove"};
const QStringList firmTails = {"Supply Co.", "Logistics", "Analytics", "Studio", "Partners", "Labs", "Foods", "Outfitters", "Holdings",
                               "Systems",    "Design",    "Traders",   "Clinic", "Ventures", "Inc.", "GmbH",  "Ltd"};
const QStringList cities = {"Portland", "Rotterdam", "Leeds",    "Tucson",    "Gothenburg", "Lyon",      "Halifax",  "Brisbane",
                            "Krakow",   "Austin",    "Dunedin",  "Porto",     "Winnipeg",   "Valencia",  "Tampere",  "Boulder",
                            "Galway",   "Bergen",    "Savannah", "Ljubljana", "Nagoya",     "Asheville", "Canberra", "Durban"};
const QStringList streetNames = {"Maple", "Harbour",  "Station", "Elm",     "Mill",     "Kingsway", "Orchard",  "Lakeview",  "Beacon",
                                 "Canal", "Chestnut", "Foundry", "Granite", "Hawthorn", "Linden",   "Quayside", "Riverside", "Spruce"};
const QStringList streetKinds = {"Street", "Avenue", "Road", "Lane", "Drive", "Way", "Court", "Place", "Boulevard"};
const QStringList productAdjectives = {"Walnut",  "Compact", "Wireless", "Ergonomic", "Stainless",  "Organic", "Recycled", "Portable",
                                       "Ceramic", "Bamboo",  "Modular",  "Insulated", "Adjustable", "Matte",   "Linen",    "Cordless"};
const QStringList productNouns = {"Desk Lamp",  "Notebook",  "Water Bottle", "Keyboard", "Monitor Arm", "Backpack", "Headphones",
                                  "Kettle",     "Chair Mat", "Phone Stand",  "Planter",  "Cable Kit",   "Mouse",    "Tote Bag",
                                  "Travel Mug", "Webcam",    "Bookshelf",    "Doormat",  "Charger",     "Thermos"};
const QStringList regions = {"North", "South", "East",    "West",    "Central", "EMEA",
                             "APAC",  "LATAM", "Nordics", "Benelux", "Midwest", "Pacific"};
const QStringList departments = {"Finance", "Marketing", "Operations", "Support", "Design", "Legal", "Sales", "Research", "Platform"};
const QStringList topLevelDomains = {"com", "io", "org", "net", "co.uk", "de", "dev"};
const QStringList fileStems = {"quarterly-report", "invoice",   "budget_2024", "meeting-notes", "IMG",     "Screenshot", "draft",
                               "presentation",     "contract",  "README",      "backup",        "export",  "photo",      "release-notes",
                               "roadmap",          "schema",    "package",     "config",        "deploy",  "onboarding", "timesheet",
                               "resume",           "floorplan", "recipes",     "tax-return",    "wedding", "logo-final", "data"};
const QStringList fileExtensions = {"pdf", "docx", "xlsx", "png", "jpg", "md", "txt", "zip", "csv", "json", "mp4", "pptx", "svg", "tar.gz"};
const QStringList identifierParts = {"order",  "total",  "user",    "parse", "header", "cache",   "request", "retry", "buffer",
                                     "config", "render", "invoice", "token", "index",  "payload", "session", "queue", "handler",
                                     "count",  "format", "load",    "item",  "stream", "window",  "path",    "value", "result"};

// Prose is made of these, in the order a plain English sentence has them.
const QStringList determiners = {"the", "a", "every", "this", "our", "their", "each", "one"};
// Adjectives also feed headline and word, not only the noun phrases of sentence.
const QStringList adjectives = {"new",        "early",    "local",  "quiet",    "rising",   "public",   "final",   "careful",  "recent",
                                "seasonal",   "regional", "modest", "rural",    "detailed", "shared",   "costly",  "familiar", "narrow",
                                "remarkable", "steady",   "former", "northern", "coastal",  "official", "popular", "uneven"};
const QStringList nouns = {"council",  "harbour",  "committee", "proposal",  "budget",    "library",  "bridge", "festival", "survey",
                           "market",   "district", "station",   "museum",    "garden",    "schedule", "report", "network",  "community",
                           "research", "policy",   "railway",   "hospital",  "school",    "farmers",  "river",  "audience", "archive",
                           "engineer", "tenants",  "orchestra", "volunteer", "newspaper", "factory",  "recipe", "vineyard", "forecast"};
const QStringList verbs = {"approved",  "delayed",  "announced", "reviewed",  "expanded", "questioned", "restored", "measured",
                           "described", "welcomed", "funded",    "rejected",  "replaced", "reopened",   "studied",  "tracked",
                           "published", "followed", "supported", "predicted", "launched", "collected"};
const QStringList prepositions = {"after", "before", "across", "during", "without", "beyond", "despite", "through", "near", "under"};
const QStringList connectives = {"while", "because", "although", "since", "and", "but"};
const QStringList adverbs = {"quickly", "finally", "quietly", "recently", "largely", "openly", "again", "slowly", "formally"};
// Subjects are picked whole; unlike the prose tables, their words are never recombined.
const QStringList subjects = {"Quarterly budget review",
                              "Re: invoice",
                              "Your order has shipped",
                              "Team offsite agenda",
                              "Updated floor plan",
                              "Lunch on Thursday?",
                              "Design feedback round",
                              "Password reset request",
                              "Contract renewal",
                              "Weekly metrics digest",
                              "Welcome aboard",
                              "Flight itinerary",
                              "Pull request merged",
                              "Invitation: planning",
                              "Receipt for your payment",
                              "Shared folder access",
                              "Action needed: timesheet",
                              "Draft press release",
                              "Server maintenance window",
                              "Photos from Saturday"};

// Upper-cases only the first character and leaves the rest as given; an empty string comes back
// unchanged.
QString capitalised(QString s)
{
    if (!s.isEmpty())
        s[0] = s.at(0).toUpper();
    return s;
}

} // namespace

// Both values go into the generator's seed sequence, so one seed with two kinds gives two
// unrelated streams, while the same pair always repeats the same content.
Content::Content(quint32 seed, quint32 kind)
    : m_random(std::array<quint32, 2>{seed, kind}.data(), 2)
{
}

// bounded(n) yields 0..n-1, so adding low gives low..high with both ends included: between(3, 5)
// draws from three values. It expects high >= low.
int Content::between(int low, int high)
{
    return low + int(m_random.bounded(high - low + 1));
}

bool Content::chance(double p)
{
    // generateDouble is in [0, 1), so chance(0) is never true and chance(1) is always true.
    return m_random.generateDouble() < p;
}

QString Content::pick(const QStringList &from)
{
    // A uniform index over the whole list; the list must not be empty.
    return from.at(between(0, int(from.size()) - 1));
}

QString Content::firstName()
{
    return pick(firstNames);
}

QString Content::lastName()
{
    return pick(lastNames);
}

QString Content::fullName()
{
    // Two draws in a fixed order, first name then last name; a last name from the table can itself
    // hold a space.
    return firstName() + QLatin1Char(' ') + lastName();
}

QString Content::company()
{
    return pick(firmStems) + QLatin1Char(' ') + pick(firmTails);
}

QString Content::city()
{
    return pick(cities);
}

QString Content::street()
{
    // The house number fills %1, then the two-string arg fills %2 and %3 together, giving a
    // number, a street name and a kind such as Lane.
    return QStringLiteral("%1 %2 %3").arg(between(2, 2400)).arg(pick(streetNames), pick(streetKinds));
}

QString Content::postcode()
{
    // The range keeps every postcode exactly five digits long.
    return QString::number(between(10000, 99899));
}

QString Content::email(const QString &name)
{
    QString local = name.toLower();
    // One separator is chosen per call and used for every space; the chance is drawn even when the
    // name has no space, so the number of draws does not depend on the name.
    local.replace(QLatin1Char(' '), chance(0.5) ? QLatin1Char('.') : QLatin1Char('_'));
    return local + QLatin1Char('@') + domain();
}

QString Content::domain()
{
    // The whole stem is lower-cased, so domains never carry the table's capitals.
    return pick(firmStems).toLower() + QLatin1Char('.') + pick(topLevelDomains);
}

QString Content::phone()
{
    // Three independent draws: a three-digit area code, a three-digit exchange and a four-digit
    // line number.
    return QStringLiteral("(%1) %2-%3").arg(between(201, 989)).arg(between(200, 989)).arg(between(1000, 9999));
}

QString Content::product()
{
    return pick(productAdjectives) + QLatin1Char(' ') + pick(productNouns);
}

QString Content::sku()
{
    // The two letters are drawn independently and can repeat; the digit group is always four long.
    const QString letters = QStringLiteral("ABCDEFGHJKLMNPRSTUVWXZ");
    return QStringLiteral("%1%2-%3")
        .arg(letters.at(between(0, int(letters.size()) - 1)))
        .arg(letters.at(between(0, int(letters.size()) - 1)))
        .arg(between(1000, 9999));
}

QString Content::region()
{
    return pick(regions);
}

QString Content::department()
{
    return pick(departments);
}

QString Content::grouped(qint64 value)
{
    // Commas are inserted from the right, so each insert leaves the earlier positions in place:
    // 1234567 becomes "1234,567" at index 4, then "1,234,567" at index 1. Three digits or fewer
    // get no comma, and the sign goes back in front at the end.
    QString digits = QString::number(std::abs(value));
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString Content::cents(qint64 value, bool symbol)
{
    // value is in hundredths and the sign goes before the symbol: -123405 splits into "1,234" and
    // a zero-padded "05", giving "-$1,234.05".
    const qint64 whole = std::abs(value);
    const QString amount = grouped(whole / 100) + QLatin1Char('.') + QStringLiteral("%1").arg(whole % 100, 2, 10, QLatin1Char('0'));
    return (value < 0 ? QStringLiteral("-") : QString()) + (symbol ? QStringLiteral("$") : QString()) + amount;
}

QString Content::shortDate(const QDate &date)
{
    // The C locale keeps English month abbreviations whatever the system locale; the day is not
    // padded, so the fourth of March prints as "Mar 4, 2024".
    return QStringLiteral("%1 %2, %3").arg(QLocale::c().monthName(date.month(), QLocale::ShortFormat)).arg(date.day()).arg(date.year());
}

QString Content::money(int low, int high, bool symbol)
{
    // Whole units and cents are two separate draws: money(4, 380) drawing 12 and 7 gives 1207
    // hundredths, "$12.07"; the top value can reach high.99.
    return cents(qint64(between(low, high)) * 100 + between(0, 99), symbol);
}

QString Content::number(int low, int high)
{
    return grouped(between(low, high));
}

QDate Content::date(int yearLow, int yearHigh)
{
    const QDate first(yearLow, 1, 1);
    // Counts the days from 1 January of yearLow through 31 December of yearHigh, so every day in
    // the span is equally likely, leap days included.
    return first.addDays(between(0, int(first.daysTo(QDate(yearHigh, 12, 31)))));
}

QString Content::time()
{
    // Hours 07..22 and minutes 00..59, both zero-padded to two digits.
    return QStringLiteral("%1:%2").arg(between(7, 22), 2, 10, QLatin1Char('0')).arg(between(0, 59), 2, 10, QLatin1Char('0'));
}

QString Content::fileName()
{
    QString stem = pick(fileStems);
    // IMG and Screenshot always take a four-digit suffix and draw no chance; other stems take a
    // suffix 40% of the time, half a version such as -v3 and half a year, so the number of draws
    // varies with the stem.
    if (stem == QLatin1String("IMG") || stem == QLatin1String("Screenshot"))
        stem += QStringLiteral("_%1").arg(between(1000, 9999));
    else if (chance(0.4))
        stem += chance(0.5) ? QStringLiteral("-v%1").arg(between(2, 9)) : QStringLiteral("_%1").arg(between(2019, 2025));
    return stem + QLatin1Char('.') + pick(fileExtensions);
}

QString Content::fileSize()
{
    // 30% of sizes are whole kilobytes; the rest are megabytes with one decimal, from 1.0 to
    // 240.9.
    if (chance(0.3))
        return QStringLiteral("%1 KB").arg(between(2, 980));
    return QStringLiteral("%1.%2 MB").arg(between(1, 240)).arg(between(0, 9));
}

QString Content::hash(int digits)
{
    const QString hex = QStringLiteral("0123456789abcdef");
    QString out;
    // One draw per character, lower-case hex; a count of zero or less gives an empty string.
    for (int i = 0; i < digits; ++i)
        out += hex.at(between(0, 15));
    return out;
}

QString Content::identifier()
{
    const QString a = pick(identifierParts), b = pick(identifierParts);
    // Half camel case, half snake case; both parts come from the same table and can be the same
    // word.
    return chance(0.5) ? a + capitalised(b) : a + QLatin1Char('_') + b;
}

QString Content::word()
{
    // Each of the four word classes is equally likely, whatever the sizes of their tables.
    switch (between(0, 3)) {
    case 0: return pick(adjectives);
    case 1: return pick(nouns);
    case 2: return pick(adverbs);
    default: return pick(prepositions);
    }
}

QString Content::sentence(int low, int high)
{
    QStringList out;
    // Counts list entries, not characters; a grouped number, a city or a word carrying a comma
    // each count as one.
    const int wanted = between(low, high);
    // A noun phrase of two or three entries: a determiner, an adjective half the time, then a
    // noun.
    const auto phrase = [&] {
        out << pick(determiners);
        if (chance(0.5))
            out << pick(adjectives);
        out << pick(nouns);
    };
    // Subject, optional adverb, verb and object make at least five entries, so a sentence never
    // has fewer than five words even when wanted is smaller.
    phrase();
    if (chance(0.3))
        out << pick(adverbs);
    out << pick(verbs);
    phrase();
    // Each pass adds two to six entries, so the result can run a few words past wanted and past
    // high.
    while (out.size() < wanted) {
        // Six outcomes: a place, a joined clause, a year, a figure, and the last two both a
        // prepositional phrase, which is therefore twice as likely as each of the others.
        switch (between(0, 5)) {
        case 0: out << pick(prepositions) << city(); break;
        case 1:
            // The comma goes onto the word that ends the current clause, so the connective opens
            // the next clause, which has its own noun phrase and verb.
            out.last() += QLatin1Char(',');
            out << pick(connectives);
            phrase();
            out << pick(verbs);
            break;
        case 2: out << QStringLiteral("in") << QString::number(between(1998, 2025)); break;
        case 3: out << QStringLiteral("for") << grouped(between(12, 48000)) << pick(nouns); break;
        default:
            out << pick(prepositions);
            phrase();
            break;
        }
    }
    // Only the first entry is capitalised; one sentence in ten ends with a question mark instead
    // of a full stop.
    out.first() = capitalised(out.first());
    return out.join(QLatin1Char(' ')) + (chance(0.1) ? QStringLiteral("?") : QStringLiteral("."));
}

QString Content::sentences(int count)
{
    QStringList out;
    // Each sentence uses the default 8..18 entries, and the sentences are joined by single spaces.
    for (int i = 0; i < count; ++i)
        out << sentence();
    return out.join(QLatin1Char(' '));
}

QString Content::headline(int low, int high)
{
    QStringList out;
    const int wanted = between(low, high);
    // Every headline opens with a capitalised noun and verb, so it has at least two words even
    // when wanted is lower.
    out << capitalised(pick(nouns)) << capitalised(pick(verbs));
    // Sizes 2, 5, 8 and so on take a lower-case preposition; the rest take a capitalised city
    // (30%), adjective or noun. With wanted 6 that gives noun, verb, preposition, word, word,
    // preposition.
    while (out.size() < wanted)
        out << (out.size() % 3 == 2 ? pick(prepositions)
                                    : capitalised(chance(0.3)       ? city()
                                                      : chance(0.5) ? pick(adjectives)
                                                                    : pick(nouns)));
    return out.join(QLatin1Char(' '));
}

QString Content::subject()
{
    return pick(subjects);
}

QStringList wrap(const QString &text, const QFont &font, qreal width)
{
    const QFontMetricsF metrics(font);
    QStringList lines;
    QString current;
    // Runs of spaces collapse because empty parts are skipped, and words are rejoined with single
    // spaces; a text with no words gives no lines.
    for (const QString &w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString candidate = current.isEmpty() ? w : current + QLatin1Char(' ') + w;
        // A line breaks only when adding the next word would measure wider than width; the check
        // on current keeps the first word of each line even if it alone is too wide.
        if (!current.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
            lines << current;
            current = w;
        } else {
            current = candidate;
        }
    }
    if (!current.isEmpty())
        lines << current;
    return lines;
}

} // namespace brisolt::test::screens
