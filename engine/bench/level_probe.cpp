// What the perceived-level choice and the confidence weighed, file by file, for
// scripts/fit-level.mjs: one JSON object per line with the answer, its confidences, the
// confidence's inputs and every level weighed with its inputs.
//   tovanel-level-probe FILE...
#include <cstdio>
#include <string>

#include "file_analysis.hpp"
#include "tovanel/json.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const tovanel::cli::FileAnalysis a = tovanel::cli::analyzeAudioFile(argv[i]);
    tovanel::json::Object line;
    line.text("file", argv[i]);
    if (!a.result) {
      line.text("error", a.error);
    } else {
      const tovanel::Result& r = *a.result;
      std::string levels = "[";
      for (const tovanel::LevelWeighed& l : r.levelsWeighed) {
        if (levels.size() > 1) levels += ',';
        levels += tovanel::json::Object()
                      .number("bpm", l.bpm)
                      .number("probability", l.probability)
                      .raw("evidence", tovanel::json::array(l.evidence))
                      .str();
      }
      line.number("bpm", r.bpm)
          .number("confidence", r.confidence)
          .number("levelConfidence", r.levelConfidence.value_or(0))
          .text("levelRule", r.levelRule)
          .integer("beats", r.snapped ? r.snapped->beats : 0)
          .raw("confidenceEvidence", tovanel::json::array(r.confidenceEvidence))
          .raw("levels", levels + ']');
    }
    std::printf("%s\n", line.str().c_str());
    std::fflush(stdout);
  }
  return 0;
}
