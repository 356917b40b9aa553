// Prints, for each archive named on the command line, what the crate zip reads in it: either the
// error that refuses the archive, or each entry in the order of its central directory with its name
// and its bytes, or the error that refuses that entry. Names and bytes are printed in hexadecimal, so
// that every byte survives the trip.
//
//   archive <path>
//   refused <text>                     the archive does not open
//   entry <name> <bytes>               one entry read to its end (its CRC-32 checked)
//   entry-refused <index> <text>       one entry that does not read
use std::fmt::Write as _;
use std::io::Read;

fn hex(bytes: &[u8]) -> String {
    let mut out = String::with_capacity(bytes.len() * 2 + 1);
    out.push('=');
    for b in bytes {
        write!(out, "{:02x}", b).unwrap();
    }
    out
}

fn one_line(text: String) -> String {
    text.replace('\n', " ")
}

fn main() {
    for path in std::env::args().skip(1) {
        println!("archive {}", path);
        let file = match std::fs::File::open(&path) {
            Ok(file) => file,
            Err(e) => {
                println!("refused {}", one_line(e.to_string()));
                continue;
            }
        };
        let mut archive = match zip::ZipArchive::new(std::io::BufReader::new(file)) {
            Ok(archive) => archive,
            Err(e) => {
                println!("refused {}", one_line(e.to_string()));
                continue;
            }
        };
        for index in 0..archive.len() {
            let mut entry = match archive.by_index(index) {
                Ok(entry) => entry,
                Err(e) => {
                    println!("entry-refused {} {}", index, one_line(e.to_string()));
                    continue;
                }
            };
            let name = entry.name().as_bytes().to_vec();
            let mut data = Vec::new();
            match entry.read_to_end(&mut data) {
                Ok(_) => println!("entry {} {}", hex(&name), hex(&data)),
                Err(e) => println!("entry-refused {} {}", index, one_line(e.to_string())),
            }
        }
    }
}
