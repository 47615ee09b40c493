// Hand-written tables of ours that the dictionaries cannot give.
//
// The most common Mandarin reading of characters whose CC-CEDICT readings the dictionary's words
// would order otherwise: a character read alone in a lyric is read as it is read alone in speech
// (将 jiang1 as in 将要, not the jiang4 of 将领; 还 hai2, not the surname Huan2). Traditional and
// simplified spellings are both listed where they differ.
export const mandarinReadings = {
  将: 'jiang1', 將: 'jiang1', 还: 'hai2', 還: 'hai2', 得: 'de5', 长: 'chang2', 長: 'chang2', 尽: 'jin4', 盡: 'jin4',
  行: 'xing2', 了: 'le5', 着: 'zhe5', 都: 'dou1', 和: 'he2', 为: 'wei4', 為: 'wei4', 的: 'de5', 大: 'da4',
  会: 'hui4', 會: 'hui4', 要: 'yao4', 没: 'mei2', 沒: 'mei2', 重: 'zhong4', 便: 'bian4', 觉: 'jue2', 覺: 'jue2',
  教: 'jiao1', 只: 'zhi3', 看: 'kan4', 过: 'guo4', 過: 'guo4', 好: 'hao3', 分: 'fen1', 中: 'zhong1', 少: 'shao3',
  种: 'zhong3', 種: 'zhong3', 更: 'geng4', 相: 'xiang1', 应: 'ying1', 應: 'ying1', 发: 'fa1', 發: 'fa1', 乐: 'le4',
  樂: 'le4', 几: 'ji3', 幾: 'ji3', 空: 'kong1', 当: 'dang1', 當: 'dang1', 曾: 'ceng2', 弹: 'tan2', 彈: 'tan2',
  落: 'luo4', 藏: 'cang2', 传: 'chuan2', 傳: 'chuan2', 似: 'si4', 差: 'cha4', 背: 'bei4', 散: 'san4', 难: 'nan2',
  難: 'nan2', 转: 'zhuan3', 轉: 'zhuan3', 给: 'gei3', 給: 'gei3', 哪: 'na3', 那: 'na4', 吗: 'ma5', 嗎: 'ma5',
  呢: 'ne5', 啊: 'a5', 吧: 'ba5', 么: 'me5', 麼: 'me5', 谁: 'shei2', 誰: 'shei2', 这: 'zhe4', 這: 'zhe4',
  血: 'xue4', 薄: 'bao2', 露: 'lu4', 一: 'yi1', 不: 'bu4', 恶: 'e4', 惡: 'e4'
}

// Everyday spoken Cantonese words that the word list leaves out because its characters give
// their reading one by one; listed so that they are dictionary words (and split as words) with
// the reading the package gives them in context.
export const cantoneseWords = [
  '我哋', '你哋', '佢哋', '咁樣', '點解', '點樣', '邊個', '邊度', '呢度', '嗰度', '呢個', '嗰個', '呢啲', '嗰啲',
  '乜嘢', '咩嘢', '而家', '依家', '琴日', '尋日', '聽日', '今日', '屋企', '返工', '放工', '食飯', '飲茶', '瞓覺',
  '傾偈', '鍾意', '中意', '冇問題', '冇事', '唔該', '多謝', '唔係', '係咪', '唔好', '唔使', '唔知', '得閒', '幾多',
  '幾時', '成日', '一齊', '一陣', '啱啱', '咁多', '有冇', '係唔係', '揾食', '搵食', '好似', '乜都', '冇得', '咪住',
  '睇下', '行街', '散步', '唔緊要', '冇所謂', '收工', '放學', '返學', '返屋企', '出街', '嘥氣', '靚仔', '靚女'
]
