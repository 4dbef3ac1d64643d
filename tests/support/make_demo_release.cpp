// make_demo_release <folder>: lays out a small release folder to run the
// tool in. Every run writes the same bytes and time stamps.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dostime.h"
#include "platform/filesystem.h"
#include "platform/paths.h"
#include "tests/support/pe_writer.h"

namespace {

using testsupport::PeOptions;

// The seed is passed in, not drawn at random, so that each run gives the same image.
PeOptions Image(bool pe32plus, bool dll, std::array<uint16_t, 4> file,
                std::array<uint16_t, 4> product, size_t codeSize, uint32_t seed) {
    PeOptions o;
    o.pe32plus = pe32plus;
    o.dll = dll;
    o.fileVersion = file;
    o.productVersion = product;
    o.codeSize = codeSize;
    o.seed = seed;
    return o;
}

// Release notes in the ANSI code page (Windows-1252), lines ended by CR LF.
std::string ReleaseNotes() {
    // A \x escape takes in every hex digit after it, so a literal is split wherever a letter from
    // a to f follows: \xF3 and dulos are two pieces, as \xF3d would be read as one number. Keep to
    // this when the text changes.
    const char* lines[] = {
        "NOTAS DA VERS\xC3O 1.0.3",
        "======================",
        "",
        "Este pacote traz a atualiza\xE7\xE3o dos m\xF3"
        "dulos Cliente, Relat\xF3rios e Servi\xE7o.",
        "Leia com aten\xE7\xE3o antes de instalar nas esta\xE7\xF5"
        "es de trabalho.",
        "",
        "Instala\xE7\xE3o",
        "----------",
        "1. Feche todos os programas do sistema em todas as esta\xE7\xF5"
        "es.",
        "2. Fa\xE7"
        "a uma c\xF3pia de seguran\xE7"
        "a da pasta do sistema e do banco de dados.",
        "3. Execute Setup.EXE como administrador e siga as instru\xE7\xF5"
        "es da tela.",
        "4. Ao final, reinicie o servi\xE7o de integra\xE7\xE3o (Servico.exe).",
        "5. Abra o Cliente e confira a vers\xE3o em Ajuda > Sobre.",
        "",
        "Novidades",
        "---------",
        "- Relat\xF3rio de vendas por per\xED"
        "odo com filtro por filial e por vendedor.",
        "- Exporta\xE7\xE3o dos relat\xF3rios para planilha e para texto separado por ponto e v\xED"
        "rgula.",
        "- Consulta de clientes mais r\xE1pida em bases com muitos registros.",
        "- Novo campo de observa\xE7\xF5"
        "es no cadastro de fornecedores.",
        "- O servi\xE7o de integra\xE7\xE3o agora roda em 64 bits.",
        "- Mensagens de erro mais claras na importa\xE7\xE3o de notas fiscais.",
        "",
        "Corre\xE7\xF5"
        "es",
        "---------",
        "- O c\xE1lculo de juros de parcelas em atraso arredondava o \xFAltimo centavo para baixo.",
        "- A impress\xE3o do boleto cortava o endere\xE7o quando o complemento era longo.",
        "- O relat\xF3rio de estoque m\xEDnimo mostrava produtos inativos.",
        "- A tela de pedidos travava ao colar c\xF3"
        "digos com espa\xE7os no fim.",
        "- O backup autom\xE1tico n\xE3o respeitava o hor\xE1rio configurado aos domingos.",
        "- Datas de vencimento em fevereiro de anos bissextos eram aceitas com dia 30.",
        "- O Cliente n\xE3o lembrava a \xFAltima filial escolhida ao abrir a tela de caixa.",
        "",
        "Observa\xE7\xF5"
        "es",
        "-----------",
        "A configura\xE7\xE3o fica em config.ini, na pasta do sistema. N\xE3o \xE9 preciso "
        "alter\xE1-la",
        "para esta vers\xE3o; as op\xE7\xF5"
        "es novas assumem valores padr\xE3o.",
        "",
        "Os arquivos .bkp antigos da pasta podem ser apagados depois da instala\xE7\xE3o.",
        "Em caso de d\xFAvida, entre em contato com o suporte pelo telefone ou pelo e-mail",
        "informados no contrato, de segunda a sexta, das 8h \xE0s 18h.",
        "",
    };
    std::string header;
    // Empty entries become blank lines, and the last one separates these notes from the history.
    for (const char* line : lines) header += std::string(line) + "\r\n";
    // Earlier versions' notes follow, as they do in a real release folder.
    std::string text = header;
    const char* history[] = {"1.0.2", "1.0.1", "1.0.0", "0.9.8", "0.9.7", "0.9.5"};
    const char* items[] = {
        "- Ajustes no relat\xF3rio de vendas e na exporta\xE7\xE3o para planilha.",
        "- Corre\xE7\xE3o na impress\xE3o do boleto e no c\xE1lculo de juros.",
        "- Melhorias de desempenho na consulta de clientes e de produtos.",
        "- Novo filtro por filial na tela de contas a receber.",
        "- O fechamento de caixa passou a conferir as sangrias do dia.",
        "- Corre\xE7\xE3o do arredondamento de descontos em pedidos com muitos itens.",
        "- Cadastro de transportadoras com consulta de CEP.",
    };
    // Runs on across the versions and wraps after 7 items, so neighbouring sections differ: 1.0.2
    // takes items 0 to 3, 1.0.1 takes 4, 5, 6 and 0, and 1.0.0 goes on with 1.
    size_t next = 0;
    for (const char* version : history) {
        text += std::string("Vers\xE3o ") + version + "\r\n";
        for (int i = 0; i < 4; ++i) text += std::string(items[next++ % std::size(items)]) + "\r\n";
        text += "\r\n";
    }
    return text;
}

std::string ConfigIni() {
    // Plain ASCII with CR LF line ends, so unlike the notes it does not depend on the code page.
    return "[Banco]\r\nServidor=localhost\r\nPorta=3050\r\nArquivo=C:\\Sistemas\\Carvelo\\dados."
           "fdb\r\n"
           "\r\n[Cliente]\r\nFilialPadrao=1\r\nIdioma=pt-BR\r\n";
}

// Appends the low byte first, whatever the host's byte order: 53 becomes the bytes 35 00 00 00 in
// hex.
void Le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An old update archive: one small text file stored in one stored block.
std::vector<uint8_t> OldArchive(int32_t stamp) {
    const std::string name = "C:\\Sistemas\\Carvelo\\LEIAME.txt";
    // 48 bytes in Windows-1252, where each accented letter is one byte; the lengths below are
    // taken from it.
    const std::string content = "Vers\xE3o 1.0.2 - ajustes no relat\xF3rio de vendas.\r\n";
    std::vector<uint8_t> out;
    Le32(out, 0);  // empty title
    Le32(out, static_cast<uint32_t>(content.size()));
    Le32(out, 1);
    // The name's length goes before it, and no zero byte ends it.
    Le32(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    Le32(out, static_cast<uint32_t>(stamp));
    out.insert(out.end(), {'E', 'C', 'S', 0});
    // One more than the content, for the 0x80 byte in front of it: 48 + 1 = 49.
    const uint32_t block = static_cast<uint32_t>(content.size() + 1);
    // Counts the length field that follows as well as the block: 4 + 49 = 53. The end marker is
    // not included.
    Le32(out, 4 + block);
    Le32(out, block);
    out.push_back(0x80);
    out.insert(out.end(), content.begin(), content.end());
    Le32(out, 0);  // end marker
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 marks wrong usage, 1 a failure while the folder is being made.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_release <folder>\n");
        return 2;
    }
    try {
        // File names are appended to folder directly, so it must end in a delimiter.
        const std::string folder = platform::IncludeTrailingPathDelimiter(argv[1]);
        if (!platform::ForceDirectories(folder))
            throw std::runtime_error("cannot create " + folder);
        // DOS time stamps count seconds in steps of two, so both times use even seconds and lose
        // nothing.
        const int32_t release = platform::EncodeDosDateTime({2024, 3, 18, 9, 30, 0});
        const int32_t older = platform::EncodeDosDateTime({2023, 11, 6, 17, 45, 12});
        // The images mix PE32, PE32+ and a DLL, and in all but Setup.EXE the file version differs
        // from the product version. Servico.exe is the PE32+ one, in line with the release notes,
        // which say that the service now runs in 64 bits.
        const struct {
            const char* name;
            PeOptions image;
        } images[] = {
            {"Setup.EXE", Image(false, false, {1, 0, 3, 12}, {1, 0, 3, 12}, 48 * 1024, 11)},
            {"Cliente.exe", Image(false, false, {1, 0, 3, 140}, {1, 0, 3, 0}, 120 * 1024, 12)},
            {"Relatorios.dll", Image(false, true, {2, 4, 1, 77}, {1, 0, 3, 0}, 64 * 1024, 13)},
            {"Servico.exe", Image(true, false, {3, 0, 0, 5}, {1, 0, 3, 0}, 80 * 1024, 14)},
        };
        std::vector<std::string> written;
        for (const auto& image : images) {
            testsupport::WritePeFile(folder + image.name, image.image);
            written.push_back(image.name);
        }
        testsupport::WriteText(folder + "LEIAME.txt", ReleaseNotes());
        testsupport::WriteText(folder + "README",
                               "Pasta de libera\xE7\xE3o da vers\xE3o 1.0.3. Veja LEIAME.txt.\r\n");
        testsupport::WriteText(folder + "config.ini", ConfigIni());
        written.insert(written.end(), {"LEIAME.txt", "README", "config.ini"});
        // Dates are set once the contents are complete, since a later write would change the time
        // again.
        for (const std::string& name : written) {
            if (!platform::FileSetDate(folder + name, release))
                throw std::runtime_error("cannot date " + name);
        }
        // Kept out of the list above because it carries the older date, which goes both into the
        // archive and onto the file.
        testsupport::WriteBytes(folder + "antigo.bkp", OldArchive(older));
        if (!platform::FileSetDate(folder + "antigo.bkp", older))
            throw std::runtime_error("cannot date antigo.bkp");
        std::printf("demo release in %s\n", folder.c_str());
        return 0;
    } catch (const std::exception& e) {
        // The failures thrown above end here with their reason; files written before that stay in
        // the folder.
        std::fprintf(stderr, "make_demo_release: %s\n", e.what());
        return 1;
    }
}
