/*
 * Holds three fixed word arrays and hands them out as one list of lists, the raw material of the
 * language score tables. language_tables::build walks the outer list and uses its index as the
 * class column, so a word's list alone decides which class it speaks for. Each occurrence adds 1
 * to the counts of the whole word and of its byte pairs, and the scores come from those counts.
 * Editing a list therefore changes the generated tables, which have to be written again. The
 * entries are lower-case ASCII, and build counts them as they stand, without folding case.
 */
#include "tools/language_tables/word_lists.h"

namespace language_tables {

namespace {

// Kana syllables and everyday words of Japanese songs, in the romanisation the studio reads.
constexpr std::string_view japanese[] = {
    "a", "i", "u", "e", "o", "ka", "ki", "ku", "ke", "ko", "sa", "shi", "su", "se", "so", "ta", "chi", "tsu", "te",
    "to", "na", "ni", "nu", "ne", "no", "ha", "hi", "fu", "he", "ho", "ma", "mi", "mu", "me", "mo", "ya", "yu", "yo",
    "ra", "ri", "ru", "re", "ro", "wa", "wo", "n", "ga", "gi", "gu", "ge", "go", "za", "ji", "zu", "ze", "zo", "da",
    "de", "do", "ba", "bi", "bu", "be", "bo", "pa", "pi", "pu", "pe", "po", "kya", "kyu", "kyo", "sha", "shu", "sho",
    "cha", "chu", "cho", "nya", "nyu", "nyo", "hya", "hyu", "hyo", "mya", "myu", "myo", "rya", "ryu", "ryo", "gya",
    "gyu", "gyo", "ja", "ju", "jo", "bya", "byu", "byo", "pya", "pyu", "pyo", "tte", "kko", "sshi", "nn",
    "watashi", "anata", "kimi", "boku", "ore", "sakura", "hana", "yume", "kokoro", "sora", "umi", "ame", "kaze",
    "hikari", "namida", "ai", "koi", "tomodachi", "uta", "mirai", "ashita", "kyou", "yoru", "asa", "hoshi",
    "tsuki", "machi", "michi", "kao", "koe", "kimochi", "omoide", "sekai", "inochi", "negai", "kibou", "yasashii",
    "tsuyoi", "kanashii", "ureshii", "sabishii", "itsumo", "zutto", "mada", "mou", "sotto", "kitto", "motto",
    "dakara", "demo", "shikashi", "soshite", "naze", "doushite", "dokoka", "itsuka", "ima", "koko", "soko",
    "doko", "kore", "sore", "are", "dare", "nani", "arigatou", "sayonara", "konnichiwa", "oyasumi", "daisuki",
    "aishiteru", "wasurenai", "shinjiru", "aruku", "hashiru", "tobu", "utau", "odoru", "naku", "warau", "matsu",
    "kaeru", "mieru", "kikoeru", "furu", "saku", "chiru", "hikaru", "kagayaku", "tsunagu", "kanaeru", "mamoru",
    "tsutaeru", "dakishimete", "hanarenai", "kurayami", "nagareboshi", "haruka", "tooku", "chikaku", "hitori",
    "futari", "minna", "hito", "kodomo", "haha", "chichi", "kawa", "yama", "mori", "shima", "natsu", "fuyu",
    "haru", "aki", "yuki", "niji", "taiyou", "kumo", "hane", "tsubasa", "mado", "tobira", "kagami", "tegami",
    "kotoba", "himitsu", "yakusoku", "unmei", "kiseki", "shiawase", "egao", "mune", "senaka", "yubi", "kami",
    "karada", "jikan", "toki", "mainichi", "shunkan", "eien", "owari", "hajimari", "tabi", "kaerimichi",
    "oto", "hibiki", "merodii", "rizumu", "koyoi", "konya", "yuugure", "akatsuki", "yoake", "tasogare",
    "kirei", "utsukushii", "atatakai", "tsumetai", "shiroi", "kuroi", "akai", "aoi", "ookii", "chiisai",
    "atarashii", "furui", "hayaku", "yukkuri", "shizuka", "nigiyaka", "tadaima", "okaeri", "ganbatte",
    "suki", "kirai", "hontou", "uso", "kokoroe", "sasayaki", "furueru", "mitsumeru", "sagasu", "mitsukeru",
    "wakaru", "shiru", "omou", "kangaeru", "oboeru", "wasureru", "yurusu", "erabu", "kawaru", "nokoru",
};

// Pinyin syllables without tone digits and common two-syllable words written together.
constexpr std::string_view mandarin[] = {
    "wo", "ni", "ta", "men", "de", "shi", "bu", "zai", "you", "le", "zhe", "ge", "ren", "da", "xiao", "hao", "ai",
    "xin", "tian", "di", "shui", "huo", "feng", "yu", "yun", "xue", "hua", "chun", "xia", "qiu", "dong", "ri",
    "yue", "xing", "guang", "ming", "an", "hei", "bai", "hong", "lv", "qing", "lan", "mei", "li", "meng", "xiang",
    "wang", "lai", "qu", "zou", "pao", "fei", "kan", "ting", "shuo", "chang", "ku", "hen", "yuan", "jiu", "yong",
    "sheng", "si", "jian", "kong", "zhong", "guo", "jia", "ba", "ma", "ne", "a", "ya", "la", "zi", "ci", "cong",
    "zhi", "chi", "ri", "er", "san", "liu", "qi", "shen", "me", "na", "nar", "zher", "shei", "wei", "shen",
    "dui", "cuo", "gei", "gen", "he", "ye", "dou", "hai", "zhi", "yao", "hui", "neng", "xiang", "ken", "gan",
    "zhu", "chu", "shu", "ru", "zu", "cu", "su", "nv", "lve", "jue", "que", "xue", "jun", "qun", "xun", "zhuang",
    "chuang", "shuang", "kuang", "huang", "jiang", "qiang", "liang", "niang", "biao", "piao", "miao", "diao",
    "tiao", "niao", "liao", "jiao", "qiao", "xiao", "zhou", "chou", "shou", "rou", "zou", "cou", "sou", "gou",
    "kou", "hou", "dou", "tou", "nou", "lou", "mou", "pou", "fou", "zhan", "chan", "shan", "ran", "zan", "can",
    "sang", "zeng", "ceng", "seng", "zheng", "cheng", "rang", "reng", "weng", "wen", "wan", "wai", "wu", "yin",
    "ying", "yan", "yang", "yi", "yong", "yuan", "yun", "xi", "ji", "qian", "xian", "jin", "qin", "lin", "bin",
    "pin", "min", "nin", "bing", "ping", "ding", "ting", "ning", "ling", "jing", "duan", "tuan", "nuan", "luan",
    "guan", "kuan", "huan", "zhuan", "chuan", "shuan", "ruan", "zuan", "cuan", "suan", "dun", "tun", "lun",
    "gun", "kun", "hun", "zhun", "chun", "shun", "run", "zun", "cun", "sun", "zhui", "chui", "rui", "zui", "cui",
    "sui", "gui", "kui", "tui", "nihao", "women", "nimen", "tamen", "shijie", "aiqing", "mengxiang", "xingfu",
    "kuaile", "pengyou", "weilai", "huiyi", "shanghai", "beijing", "zhongguo", "yongyuan", "yiqi", "xiangxin",
    "jixu", "liuxia", "wennuan", "meili", "ganjue", "shenghuo", "shijian", "yijing", "haishi", "keneng",
    "zhidao", "xihuan", "xiwang", "wangji", "jide", "yanlei", "weixiao", "xingxing", "yueliang", "taiyang",
    "tiankong", "dahai", "feixiang", "yongbao", "siniang", "gudan", "jimo", "qingchun", "suiyue", "guoqu",
    "xianzai", "jiangjin", "mingtian", "zuotian", "jintian", "yeli", "zaoshang", "huanghun", "chuntian",
    "xiatian", "qiutian", "dongtian", "huaduo", "fengjing", "shengyin", "gequ", "xuanlv", "jiezou", "xinli",
    "yanjing", "shuangshou", "liangge", "yigeren", "nage", "zhege", "shenme", "weishenme", "zenme", "duome",
};

// Everyday English words of songs, with their usual contractions.
constexpr std::string_view english[] = {
    "the", "and", "you", "i", "me", "my", "your", "we", "our", "they", "she", "he", "it", "is", "are", "was",
    "be", "been", "love", "heart", "night", "day", "light", "dream", "time", "life", "world", "baby", "girl",
    "boy", "man", "woman", "know", "want", "need", "feel", "see", "look", "come", "go", "going", "gonna",
    "wanna", "gotta", "let", "make", "take", "give", "say", "tell", "think", "believe", "hold", "keep", "stay",
    "leave", "never", "ever", "forever", "always", "only", "just", "still", "again", "away", "down", "up",
    "out", "in", "on", "off", "over", "under", "through", "with", "without", "for", "from", "to", "of", "at",
    "by", "like", "when", "where", "what", "why", "how", "who", "this", "that", "these", "those", "there",
    "here", "now", "then", "tonight", "tomorrow", "yesterday", "today", "fire", "rain", "sun", "moon", "star",
    "stars", "sky", "sea", "ocean", "river", "road", "home", "house", "door", "window", "eyes", "hand", "hands",
    "face", "soul", "mind", "body", "voice", "song", "sing", "dance", "cry", "smile", "laugh", "run", "fly",
    "fall", "rise", "burn", "shine", "break", "broken", "lonely", "alone", "together", "free", "wild", "young",
    "old", "new", "true", "blue", "red", "black", "white", "gold", "cold", "warm", "sweet", "beautiful",
    "crazy", "happy", "sad", "strong", "weak", "right", "wrong", "good", "bad", "last", "first", "every",
    "nothing", "something", "everything", "anything", "nobody", "somebody", "everybody", "don't", "can't",
    "won't", "i'm", "you're", "it's", "that's", "we're", "they're", "i'll", "you'll", "i've", "ain't",
    "ooh", "oh", "yeah", "hey", "whoa", "la", "na", "da", "consequence", "remember", "forget", "promise",
    "morning", "evening", "summer", "winter", "spring", "autumn", "shadow", "silence", "thunder", "whisper",
    "wonder", "fear", "hope", "faith", "pain", "tears", "kiss", "touch", "breathe", "breath", "wings", "angel",
    "heaven", "paradise", "music", "rhythm", "dancing", "singing", "falling", "running", "dreaming", "waiting",
    "calling", "feeling", "loving", "missing", "looking", "burning", "shining", "crying", "dying", "living",
    "should", "would", "could", "might", "must", "will", "shall", "can", "may", "did", "does", "do", "done",
    "had", "has", "have", "were", "am", "an", "a", "all", "some", "more", "most", "much", "many", "few", "so",
    "too", "very", "really", "maybe", "because", "if", "but", "or", "not", "no", "yes", "please", "thank",
    "sorry", "goodbye", "hello", "darling", "honey", "sugar", "dear", "friend", "friends", "people", "city",
    "street", "town", "country", "island", "mountain", "desert", "garden", "flower", "flowers", "tree",
    "trees", "leaves", "wind", "storm", "snow", "ice", "sunshine", "sunset", "sunrise", "midnight", "story",
    "stories", "memory", "memories", "secret", "secrets", "freedom", "kingdom", "crown", "queen", "king",
    "diamond", "silver", "golden", "glory", "victory", "journey", "destiny", "future", "past", "moment",
};

} // namespace

const std::vector<std::vector<std::string_view>>& word_lists()
{
    // The order is a contract: japanese is column 0, mandarin 1 and english 2. The rows fixed by
    // hand in language_tables.cpp rely on it; "consequence", for one, has its best score, 0, in
    // the third column. The number of lists must stay at three too, because counts and scores are
    // arrays of three. Each inner pair of pointers selects the vector's range constructor, so a
    // word added to an array is picked up without a size to maintain. Being a local static, the
    // whole is built once, on the first call, and that initialisation is thread-safe.
    static const std::vector<std::vector<std::string_view>> lists{
        {std::begin(japanese), std::end(japanese)},
        {std::begin(mandarin), std::end(mandarin)},
        {std::begin(english), std::end(english)},
    };
    // Callers share this one object and must not expect a fresh copy; it lives until static
    // destruction at exit. The views in it point at string literals, so the characters are not
    // copied and outlast even the vectors. Their size leaves out the closing zero, which matters
    // for the 11-byte limit on whole-word keys: "nagareboshi" has exactly 11 and just fits, while
    // a longer word would add only byte pairs. Those pairs include the word's edges: "ka" yields
    // "<S>k", "ka" and "a<S>".
    return lists;
}

} // namespace language_tables
